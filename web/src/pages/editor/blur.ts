// Blurring a canvas region. Where the 2D context draws through `filter` the
// engine blurs; where it silently ignores it (WebKitGTK) the page blurs in
// JavaScript: three box passes that approximate a Gaussian of the same
// radius, over a picture first reduced by a factor when the radius is large
// (the reduction removes nothing the blur would keep). Which one
// runs is found with pixels once, at page start.

export type BlurPath = 'filter' | 'script' | 'none';

// A sharp pattern drawn through blur(2px): the engine blurs when the pixel
// beside an edge comes back mixed.
function testFilter(): boolean {
  try {
    const pattern = document.createElement('canvas');
    pattern.width = pattern.height = 16;
    const p = pattern.getContext('2d');
    const out = document.createElement('canvas');
    out.width = out.height = 16;
    const g = out.getContext('2d');
    if (!p || !g || !('filter' in g)) return false;
    p.fillStyle = '#000000';
    p.fillRect(0, 0, 16, 16);
    p.fillStyle = '#ffffff';
    p.fillRect(8, 0, 8, 16);
    g.filter = 'blur(2px)';
    g.drawImage(pattern, 0, 0);
    g.filter = 'none';
    const [r] = g.getImageData(7, 8, 1, 1).data;
    return r > 8 && r < 247;
  } catch {
    return false;
  }
}

// The script path needs pixels that can be read and written.
function testScript(): boolean {
  try {
    const c = document.createElement('canvas');
    c.width = c.height = 2;
    const g = c.getContext('2d');
    if (!g || typeof g.getImageData !== 'function' || typeof g.putImageData !== 'function') return false;
    const image = g.getImageData(0, 0, 2, 2);
    return image.data.length === 16;
  } catch {
    return false;
  }
}

let found: BlurPath | null = null;

export function blurPath(): BlurPath {
  if (found === null) found = testFilter() ? 'filter' : testScript() ? 'script' : 'none';
  return found;
}

// For tests: a path to use instead of the one found (null finds it again).
export function setBlurPath(path: BlurPath | null): void {
  found = path;
}

// Three box sizes whose passes together approximate a Gaussian of std. dev. sigma.
export function boxSizes(sigma: number): [number, number, number] {
  const ideal = Math.sqrt((12 * sigma * sigma) / 3 + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const m = Math.round((12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4));
  const sizes = [0, 1, 2].map((i) => (i < m ? lower : upper));
  return [sizes[0], sizes[1], sizes[2]];
}

// One box pass along rows (or columns) of `src` into `dst`, edges extended.
function boxPass(src: Float32Array, dst: Float32Array, w: number, h: number, r: number, horizontal: boolean): void {
  const lines = horizontal ? h : w;
  const length = horizontal ? w : h;
  const step = horizontal ? 4 : w * 4;
  const scale = 1 / (2 * r + 1);
  for (let line = 0; line < lines; line++) {
    const base = horizontal ? line * w * 4 : line * 4;
    const last = base + (length - 1) * step;
    for (let c = 0; c < 4; c++) {
      const first = src[base + c];
      const end = src[last + c];
      let sum = first * r;
      for (let i = 0; i < r; i++) sum += src[base + Math.min(i, length - 1) * step + c];
      for (let i = 0; i < length; i++) {
        const incoming = i + r < length ? src[base + (i + r) * step + c] : end;
        sum += incoming;
        dst[base + i * step + c] = sum * scale;
        const outgoing = i - r >= 0 ? src[base + (i - r) * step + c] : first;
        sum -= outgoing;
      }
    }
  }
}

// Blurs premultiplied RGBA pixels in place with std. dev. sigma (pixels).
export function blurPixels(data: Uint8ClampedArray, w: number, h: number, sigma: number): void {
  if (sigma <= 0 || w <= 0 || h <= 0) return;
  const a = new Float32Array(data.length);
  const b = new Float32Array(data.length);
  for (let i = 0; i < data.length; i += 4) {
    const alpha = data[i + 3] / 255;
    a[i] = data[i] * alpha;
    a[i + 1] = data[i + 1] * alpha;
    a[i + 2] = data[i + 2] * alpha;
    a[i + 3] = data[i + 3];
  }
  for (const size of boxSizes(sigma)) {
    const r = (size - 1) / 2;
    boxPass(a, b, w, h, r, true);
    boxPass(b, a, w, h, r, false);
  }
  for (let i = 0; i < data.length; i += 4) {
    const alpha = a[i + 3];
    const k = alpha > 0 ? 255 / alpha : 0;
    data[i] = a[i] * k;
    data[i + 1] = a[i + 1] * k;
    data[i + 2] = a[i + 2] * k;
    data[i + 3] = alpha;
  }
}

// The saturate(s) colour matrix applied to RGBA pixels in place.
export function saturatePixels(data: Uint8ClampedArray, s: number): void {
  if (s === 1) return;
  const m = [
    0.213 + 0.787 * s,
    0.715 - 0.715 * s,
    0.072 - 0.072 * s,
    0.213 - 0.213 * s,
    0.715 + 0.285 * s,
    0.072 - 0.072 * s,
    0.213 - 0.213 * s,
    0.715 - 0.715 * s,
    0.072 + 0.928 * s,
  ];
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
    data[i] = m[0] * r + m[1] * g + m[2] * b;
    data[i + 1] = m[3] * r + m[4] * g + m[5] * b;
    data[i + 2] = m[6] * r + m[7] * g + m[8] * b;
  }
}

// Reduction factor for a radius: blurred pixels change little over a sixth of sigma.
export function reduction(sigma: number): number {
  return Math.max(1, Math.floor(sigma / 6));
}

// `source` blurred (and saturated) by script: a canvas of the same size,
// or null when the page cannot read pixels.
export function scriptBlurCanvas(source: HTMLCanvasElement, sigma: number, saturation = 1): HTMLCanvasElement | null {
  const { width: w, height: h } = source;
  if (w <= 0 || h <= 0) return null;
  // The engine reduces the picture (reading every pixel back is what costs);
  // the script blurs the few that remain.
  const d = reduction(sigma);
  const rw = Math.max(1, Math.round(w / d));
  const rh = Math.max(1, Math.round(h / d));
  const small = document.createElement('canvas');
  small.width = rw;
  small.height = rh;
  const sg = small.getContext('2d');
  if (!sg) return null;
  sg.imageSmoothingEnabled = true;
  sg.imageSmoothingQuality = 'high';
  sg.drawImage(source, 0, 0, w, h, 0, 0, rw, rh);
  const image = sg.getImageData(0, 0, rw, rh);
  blurPixels(image.data, rw, rh, (sigma * rw) / w);
  saturatePixels(image.data, saturation);
  sg.putImageData(image, 0, 0);
  if (rw === w && rh === h) return small;
  const out = document.createElement('canvas');
  out.width = w;
  out.height = h;
  const og = out.getContext('2d');
  if (!og) return null;
  og.imageSmoothingEnabled = true;
  og.drawImage(small, 0, 0, rw, rh, 0, 0, w, h);
  return out;
}
