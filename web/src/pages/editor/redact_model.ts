// The arithmetic of the Redact panel: an area's rectangle at a scale, the
// pixelation cells, the blur geometry, the eraser, moving, resizing and the
// count line.
import { contains, positiveRect, type Point, type Rect } from './handles';
import { clamp } from './numbers';

export type AreaStyle = 'box' | 'pixel' | 'blur';

export interface Area extends Rect {
  style: AreaStyle;
  color: string;
  amt: number;
}

export const REDACT_SWATCHES = ['#000000', '#ffffff', '#6b7280', '#ffb224', '#ef4444', '#2563eb'] as const;
export const REDACT_MIN_SIDE = 6;
export const ERASER_SCREEN_PX = 14;
// A drag shorter than this on screen selects instead of drawing.
export const KEEP_SCREEN_PX = 4;

export interface RedactSettings {
  style: AreaStyle;
  color: string;
  block: number;
  strength: number;
}

export const REDACT_START: RedactSettings = { style: 'box', color: '#000000', block: 16, strength: 18 };

export function amountFor(settings: RedactSettings, style: AreaStyle = settings.style): number {
  return style === 'pixel' ? settings.block : style === 'blur' ? settings.strength : 0;
}

// The rectangle an area covers on a canvas drawn at scale s.
export function scaledRect(a: Rect, s: number): Rect {
  return {
    x: Math.round(a.x * s),
    y: Math.round(a.y * s),
    w: Math.max(1, Math.round(a.w * s)),
    h: Math.max(1, Math.round(a.h * s)),
  };
}

// The a × b cells a pixelated rectangle of W × H is drawn with.
export function pixelCells(W: number, H: number, amt: number, s: number): { a: number; b: number } {
  const P = Math.max(2, amt * s);
  return { a: Math.max(1, Math.round(W / P)), b: Math.max(1, Math.round(H / P)) };
}

// The blur radius and the margin of source drawn around the rectangle.
export function blurGeometry(amt: number, s: number): { radius: number; margin: number } {
  return { radius: amt * s, margin: amt * s * 2 };
}

// Indices of the areas within `reach` of p (preview pixels), last first.
export function erased(areas: readonly Rect[], p: Point, reach: number): number[] {
  const hit: number[] = [];
  for (let i = areas.length - 1; i >= 0; i--) if (contains(areas[i], p, reach)) hit.push(i);
  return hit;
}

export function areaAt(areas: readonly Rect[], p: Point): number | null {
  for (let i = areas.length - 1; i >= 0; i--) if (contains(areas[i], p)) return i;
  return null;
}

export function keepsPending(r: Rect, A: number): boolean {
  return Math.abs(r.w) * A > KEEP_SCREEN_PX && Math.abs(r.h) * A > KEEP_SCREEN_PX;
}

// A resized area kept on the picture.
export function clampResized(r: Rect, q: number, Y: number): Rect {
  const x = clamp(r.x, 0, q);
  const y = clamp(r.y, 0, Y);
  return { x, y, w: Math.min(r.w, q - x), h: Math.min(r.h, Y - y) };
}

// A moved area kept on the picture.
export function movedArea(start: Rect, dx: number, dy: number, q: number, Y: number): { x: number; y: number } {
  return { x: clamp(start.x + dx, 0, Math.max(0, q - start.w)), y: clamp(start.y + dy, 0, Math.max(0, Y - start.h)) };
}

export { positiveRect };

// The count line as a key with its values, and the Delete button's state.
export function countLine(n: number, selected: boolean): { key: string; n: number; selected: boolean } {
  return { key: n === 0 ? 'ed.areas.empty' : n === 1 ? 'ed.areas.one' : 'ed.areas.many', n, selected };
}

export function deleteButton(n: number, selected: boolean): { disabled: boolean; title: string } {
  return { disabled: !selected && n === 0, title: selected ? 'ed.del.sel' : 'ed.clearall' };
}
