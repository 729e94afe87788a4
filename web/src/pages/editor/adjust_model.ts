// The Adjust panel's arithmetic, free of the DOM so that it is tested alone:
// the colour matrix of the preview filter and its application to pixels.

export interface AdjustValues {
  brightness: number;
  contrast: number;
  saturation: number;
  warmth: number;
}

export function isNeutral(v: AdjustValues): boolean {
  return v.brightness === 0 && v.contrast === 0 && v.saturation === 0 && v.warmth === 0;
}

// An affine colour step: three rows of [r, g, b, offset] on values 0 to 1.
type Affine = number[][];

const IDENTITY: Affine = [
  [1, 0, 0, 0],
  [0, 1, 0, 0],
  [0, 0, 1, 0],
];

// then(a, b): b applied after a.
function then(a: Affine, b: Affine): Affine {
  return b.map((row) => [
    row[0] * a[0][0] + row[1] * a[1][0] + row[2] * a[2][0],
    row[0] * a[0][1] + row[1] * a[1][1] + row[2] * a[2][1],
    row[0] * a[0][2] + row[1] * a[1][2] + row[2] * a[2][2],
    row[0] * a[0][3] + row[1] * a[1][3] + row[2] * a[2][3] + row[3],
  ]);
}

const offsetStep = (r: number, g: number, b: number): Affine => [
  [1, 0, 0, r],
  [0, 1, 0, g],
  [0, 0, 1, b],
];

export function adjustAffine(v: AdjustValues): Affine {
  const bo = (v.brightness * 2.55) / 255;
  const c = v.contrast;
  const F = (259 * (c + 255)) / (255 * (259 - c));
  const co = (128 * (1 - F)) / 255;
  const S = 1 + v.saturation / 100;
  const L = [0.2126, 0.7152, 0.0722];
  const T = v.warmth / 255;
  const contrast: Affine = [
    [F, 0, 0, co],
    [0, F, 0, co],
    [0, 0, F, co],
  ];
  const saturation: Affine = [0, 1, 2].map((i) => [...L.map((weight, j) => (i === j ? S : 0) + (1 - S) * weight), 0]);
  return [offsetStep(bo, bo, bo), contrast, saturation, offsetStep(0.6 * T, 0.15 * T, -0.6 * T)].reduce(then, IDENTITY);
}

function number6(n: number): string {
  const text = String(Number(n.toFixed(6)));
  return text === '-0' ? '0' : text;
}

// The feColorMatrix "values" text: 4 × 5, alpha kept.
export function adjustMatrixText(v: AdjustValues): string {
  const rows = adjustAffine(v).map(([r, g, b, o]) => [r, g, b, 0, o]);
  rows.push([0, 0, 0, 1, 0]);
  return rows.map((row) => row.map(number6).join(' ')).join(' ');
}

// The same affine on 8-bit RGBA pixels, alpha kept: the preview where the
// page cannot draw the filter itself. `out` may be `src`.
export function applyAdjustToPixels(src: Uint8ClampedArray, out: Uint8ClampedArray, v: AdjustValues): void {
  const [r, g, b] = adjustAffine(v);
  const k = [r[0], r[1], r[2], r[3] * 255, g[0], g[1], g[2], g[3] * 255, b[0], b[1], b[2], b[3] * 255];
  for (let i = 0; i < src.length; i += 4) {
    const R = src[i];
    const G = src[i + 1];
    const B = src[i + 2];
    out[i] = k[0] * R + k[1] * G + k[2] * B + k[3];
    out[i + 1] = k[4] * R + k[5] * G + k[6] * B + k[7];
    out[i + 2] = k[8] * R + k[9] * G + k[10] * B + k[11];
    out[i + 3] = src[i + 3];
  }
}
