// The preview picture of an opening: decoded from the program's answer, and
// let go of at once when the page is done with it.
import { takeRawBytes } from '../../shared/bridge';
import { t } from '../../shared/i18n';

// WebKitGTK refuses to decode a data URL of a full-size picture (an 8192 x
// 5464 PNG is 112 M characters; 30 M still decode), so large pictures go in
// as a Blob.
const LARGEST_DATA_URL = 16 * 1024 * 1024;

// The preview of a JPEG comes as a JPEG, every other picture as a PNG.
function pictureType(b64: string): string {
  return b64.startsWith('/9j/') ? 'image/jpeg' : 'image/png';
}

// A picture that came out of band still has its bytes: they go in as they are.
function pictureUrl(png: string): { url: string; release: () => void } {
  const type = pictureType(png);
  const handed = takeRawBytes(png);
  if (!handed && png.length <= LARGEST_DATA_URL) return { url: `data:${type};base64,${png}`, release: () => {} };
  let blob = handed?.slice(0, handed.size, type);
  if (!blob) {
    const raw = atob(png);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    blob = new Blob([bytes], { type });
  }
  const url = URL.createObjectURL(blob);
  return { url, release: () => URL.revokeObjectURL(url) };
}

export function decodePicture(png: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    let source: { url: string; release: () => void };
    try {
      source = pictureUrl(png);
    } catch {
      reject(t('ed.err.load'));
      return;
    }
    img.onload = () => {
      source.release();
      resolve(img);
    };
    img.onerror = () => {
      source.release();
      reject(t('ed.err.load'));
    };
    img.src = source.url;
  });
}

// Without its source a picture lets go of its decoded pixels now, not at
// some later garbage collection.
export function releasePicture(picture: HTMLImageElement | null): void {
  if (!picture) return;
  picture.onload = null;
  picture.onerror = null;
  picture.removeAttribute('src');
}
