// The base64 part of a canvas's PNG data URL. An engine that cannot encode a
// canvas (too large for it) answers "data:,": that is a failure, never a save.
import { t } from '../i18n';

const PREFIX = 'data:image/png;base64,';

export function pngBase64(canvas: HTMLCanvasElement): string {
  let url = '';
  try {
    url = canvas.toDataURL('image/png');
  } catch {
    url = '';
  }
  if (!url.startsWith(PREFIX) || url.length <= PREFIX.length) throw new Error(t('ed.err.canvas'));
  return url.slice(PREFIX.length);
}
