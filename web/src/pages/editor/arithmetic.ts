// The panels' arithmetic, free of the DOM so that it is tested alone: the
// crop rectangle and its aspect, the conversions Apply sends, the compress
// info line, the resize sizes and the Adjust colour matrix. Rounding is Math.round (halves go up), as the program's
// commands expect whole numbers.

// ---------------------------------------------------------------------------
// Crop.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const MIN_CROP_SIDE = 4;

export function freshCropRect(q: number, Y: number): Rect {
  return { x: 0.08 * q, y: 0.08 * Y, w: 0.84 * q, h: 0.84 * Y };
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

// hi is never below lo here: the working size is at least 1 pixel and the
// side minimum is clamped by it first.
export function constrainRect(r: Rect, q: number, Y: number): Rect {
  const w = clamp(r.w, Math.min(MIN_CROP_SIDE, q), q);
  const h = clamp(r.h, Math.min(MIN_CROP_SIDE, Y), Y);
  return { x: clamp(r.x, 0, q - w), y: clamp(r.y, 0, Y - h), w, h };
}

// Corner radius in canvas pixels for a radius in percent of the shorter
// side: the slider's top, 50 %, is half that side, a circle on a square.
export function cornerRadius(percent: number, r: Rect): number {
  return (percent / 100) * Math.min(r.w, r.h);
}

export interface AspectChoice {
  value: string; // what the choice is called by ("free", "orig", "1:1" …)
  label: string; // a key of the dictionary or the text itself
  ratio: number | null; // null: no aspect; NaN: the picture's own (q / Y)
}

export const ASPECTS: readonly AspectChoice[] = [
  { value: 'free', label: 'ed.ratio.free', ratio: null },
  { value: 'orig', label: 'ed.ratio.orig', ratio: Number.NaN },
  { value: '1:1', label: '1:1', ratio: 1 },
  { value: '16:9', label: '16:9', ratio: 1.7778 },
  { value: '9:16', label: '9:16', ratio: 0.5625 },
  { value: '4:3', label: '4:3', ratio: 1.3333 },
  { value: '3:4', label: '3:4', ratio: 0.75 },
  { value: '4:5', label: '4:5', ratio: 0.8 },
];

export function aspectRatioOf(choice: AspectChoice, q: number, Y: number): number | null {
  if (choice.ratio === null) return null;
  return Number.isNaN(choice.ratio) ? q / Y : choice.ratio;
}

// Which entry is marked for a kept aspect.
export function markedAspect(aspect: number | null, q: number, Y: number): string {
  if (aspect === null) return 'free';
  if (Math.abs(aspect - q / Y) <= 0.0001) return 'orig';
  const near = (c: AspectChoice) => c.ratio !== null && !Number.isNaN(c.ratio) && Math.abs(aspect - c.ratio) <= 0.0001;
  const preset = ASPECTS.find(near);
  return preset ? preset.value : 'free';
}

// A new aspect keeps the rectangle's centre.
export function applyAspect(r: Rect, a: number, q: number, Y: number): Rect {
  let g = r.w;
  let h = g / a;
  if (h > Y) {
    h = Y;
    g = Y * a;
  }
  if (g > q) {
    g = q;
    h = q / a;
  }
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  return constrainRect({ x: cx - g / 2, y: cy - h / 2, w: g, h }, q, Y);
}

// A side typed in source pixels; e = source pixels per canvas pixel.
export function rectFromWidthInput(
  r: Rect, value: number, e: number, aspect: number | null, q: number, Y: number,
): Rect {
  const w = (Number.isFinite(value) && value > 0 ? value : 1) / e;
  return constrainRect({ ...r, w, h: aspect === null ? r.h : w / aspect }, q, Y);
}

export function rectFromHeightInput(
  r: Rect, value: number, e: number, aspect: number | null, q: number, Y: number,
): Rect {
  const h = (Number.isFinite(value) && value > 0 ? value : 1) / e;
  return constrainRect({ ...r, h, w: aspect === null ? r.w : h * aspect }, q, Y);
}

export type DragKind = 'move' | 'nw' | 'ne' | 'se' | 'sw' | 'n' | 'e' | 's' | 'w';

// The rectangle after a drag of (dx, dy) canvas pixels from the rectangle at
// the press; null when a side would fall below the minimum (the drag is
// then ignored and the rectangle stays).
export function dragRect(
  start: Rect, kind: DragKind, dx: number, dy: number, aspect: number | null, q: number, Y: number,
): Rect | null {
  if (kind === 'move') return constrainRect({ ...start, x: start.x + dx, y: start.y + dy }, q, Y);
  let { x, y, w, h } = start;
  if (kind.includes('e')) w = start.w + dx;
  if (kind.includes('s')) h = start.h + dy;
  if (kind.includes('w')) {
    x = start.x + dx;
    w = start.w - dx;
  }
  if (kind.includes('n')) {
    y = start.y + dy;
    h = start.h - dy;
  }
  if (aspect !== null) {
    if (kind === 'n' || kind === 's') w = h * aspect;
    else h = w / aspect;
    if (kind.includes('n')) y = start.y + start.h - h;
    if (kind.includes('w')) x = start.x + start.w - w;
  }
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = Math.min(w, q - x);
  h = Math.min(h, Y - y);
  if (aspect !== null) {
    if (w / h > aspect) w = h * aspect;
    else h = w / aspect;
  }
  if (!(w >= MIN_CROP_SIDE && h >= MIN_CROP_SIDE)) return null;
  return { x, y, w, h };
}

export interface CropArgs {
  x: number;
  y: number;
  w: number;
  h: number;
  radius: number;
}

// What Apply sends: the rectangle in the picture's own pixels.
export function cropArgs(
  r: Rect, radiusPercent: number, square: boolean, sourceW: number, sourceH: number, q: number,
): CropArgs {
  const e = sourceW / q;
  const x = Math.round(r.x * e);
  const y = Math.round(r.y * e);
  let w = Math.min(Math.max(1, Math.round(r.w * e)), sourceW - x);
  let h = Math.min(Math.max(1, Math.round(r.h * e)), sourceH - y);
  if (square) w = h = Math.min(w, h);
  return { x, y, w, h, radius: Math.round(cornerRadius(radiusPercent, r) * e) };
}

// ---------------------------------------------------------------------------
// Compress.

export interface CompressEstimate {
  size: number;
  orig: number;
  smaller: boolean;
  ext: string;
}

export function formatBytes(size: number): string {
  if (size >= 1048576) return `${(size / 1048576).toFixed(2)} MB`;
  return `${Math.max(1, Math.round(size / 1024))} KB`;
}

export function savingPercent(size: number, orig: number): number {
  return orig > 0 ? Math.floor((1 - size / orig) * 100) : 0;
}

export interface EstimateLine {
  text: string;
  applyEnabled: boolean;
}

// translate: the page's t(), passed in so that this stays free of the page.
export function estimateLine(
  est: CompressEstimate, translate: (key: string, params?: Record<string, unknown>) => string,
): EstimateLine {
  if (!est.smaller) return { text: translate('ed.comp.optimal'), applyEnabled: false };
  const p = savingPercent(est.size, est.orig);
  const saving = p >= 1 ? translate('ed.comp.smaller', { pct: p }) : translate('ed.comp.smaller1');
  const ext = String(est.ext).toUpperCase();
  return { text: `${formatBytes(est.orig)} → ~${formatBytes(est.size)} ${ext} · ${saving}`, applyEnabled: true };
}

// ---------------------------------------------------------------------------
// Resize.

export const MAX_SIDE = 20000;

export interface Size {
  w: number;
  h: number;
}

// Working-size factor that shows the output's shape inside the preview.
export function resizePreviewScale(previewW: number, previewH: number, w: number, h: number): number {
  const v = Math.min(previewW / w, previewH / h, 1);
  return Number.isFinite(v) && v > 0 ? v : 1;
}

export function scaledSize(percent: number, sourceW: number, sourceH: number): Size {
  return {
    w: Math.max(1, Math.round((sourceW * percent) / 100)),
    h: Math.max(1, Math.round((sourceH * percent) / 100)),
  };
}

export function longestEdgeSize(edge: number, sourceW: number, sourceH: number): Size {
  const g = edge / Math.max(sourceW, sourceH);
  return {
    w: Math.max(1, Math.round(sourceW * Math.min(g, MAX_SIDE / sourceW))),
    h: Math.max(1, Math.round(sourceH * Math.min(g, MAX_SIDE / sourceH))),
  };
}

// A side typed by the user: 0, empty or not a number gives 1.
export function typedSide(value: unknown): number {
  const n = Math.round(typeof value === 'number' ? value : Number(String(value ?? '').trim() || Number.NaN));
  if (!Number.isFinite(n) || n === 0) return 1;
  return clamp(n, 1, MAX_SIDE);
}

// The other side under the lock; it is not clamped, so that a size above the
// limit reaches the program, which answers its own text.
export function heightFromWidth(w: number, aspect: number): number {
  return Math.max(1, Math.round(w / aspect));
}

export function widthFromHeight(h: number, aspect: number): number {
  return Math.max(1, Math.round(h * aspect));
}

// ---------------------------------------------------------------------------
// Adjust: the colour matrix of the preview filter.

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
  const saturation: Affine = [0, 1, 2].map((i) => [
    ...L.map((weight, j) => (i === j ? S : 0) + (1 - S) * weight),
    0,
  ]);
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
