// The Resize panel's arithmetic, free of the DOM so that it is tested alone:
// the output sizes of a scale, a longest edge and a typed side. Rounding is
// Math.round (halves go up), as the program's commands expect whole numbers.
import { clamp } from './numbers';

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
