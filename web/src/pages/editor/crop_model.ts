// The Crop panel's arithmetic, free of the DOM so that it is tested alone:
// the rectangle and its aspect and the conversion Apply sends. Rounding is
// Math.round (halves go up), as the program's commands expect whole numbers.
import type { Rect } from './handles';
import { clamp } from './numbers';

export const MIN_CROP_SIDE = 4;

export function freshCropRect(q: number, Y: number): Rect {
  return { x: 0.08 * q, y: 0.08 * Y, w: 0.84 * q, h: 0.84 * Y };
}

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
  r: Rect,
  value: number,
  e: number,
  aspect: number | null,
  q: number,
  Y: number,
): Rect {
  const w = (Number.isFinite(value) && value > 0 ? value : 1) / e;
  return constrainRect({ ...r, w, h: aspect === null ? r.h : w / aspect }, q, Y);
}

export function rectFromHeightInput(
  r: Rect,
  value: number,
  e: number,
  aspect: number | null,
  q: number,
  Y: number,
): Rect {
  const h = (Number.isFinite(value) && value > 0 ? value : 1) / e;
  return constrainRect({ ...r, h, w: aspect === null ? r.w : h * aspect }, q, Y);
}

export type DragKind = 'move' | 'nw' | 'ne' | 'se' | 'sw' | 'n' | 'e' | 's' | 'w';

// The rectangle after a drag of (dx, dy) canvas pixels from the rectangle at
// the press; null when a side would fall below the minimum (the drag is
// then ignored and the rectangle stays).
export function dragRect(
  start: Rect,
  kind: DragKind,
  dx: number,
  dy: number,
  aspect: number | null,
  q: number,
  Y: number,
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
  r: Rect,
  radiusPercent: number,
  square: boolean,
  sourceW: number,
  sourceH: number,
  q: number,
): CropArgs {
  const e = sourceW / q;
  const x = Math.round(r.x * e);
  const y = Math.round(r.y * e);
  let w = Math.min(Math.max(1, Math.round(r.w * e)), sourceW - x);
  let h = Math.min(Math.max(1, Math.round(r.h * e)), sourceH - y);
  if (square) w = h = Math.min(w, h);
  return { x, y, w, h, radius: Math.round(cornerRadius(radiusPercent, r) * e) };
}
