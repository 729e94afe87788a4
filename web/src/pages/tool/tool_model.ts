// What the tool page computes, as pure functions of the program's payload:
// the fields' starting values, the submitted parameters, and the Join
// preview's arrangement and drag order. The page (tool.ts) only puts these
// into the DOM.

export interface ToolField {
  key: string;
  label?: string;
  kind?: string;
  options?: string[];
  default?: number | string | null;
  min?: number | null;
  max?: number | string | null;
  step?: number | null;
  unit?: string | null;
  placeholder?: string | null;
  optional?: boolean;
}

export interface ToolInitPayload {
  tool?: string;
  name?: string;
  count?: number;
  family?: string;
  paths?: string[];
  fields?: ToolField[];
}

export type FieldKind = 'select' | 'range' | 'number' | 'time' | 'text';

const NUMERIC: FieldKind[] = ['number', 'time', 'range'];

export function fieldKind(field: ToolField): FieldKind {
  const kind = field.kind as FieldKind;
  return kind === 'select' || NUMERIC.includes(kind) ? kind : 'text';
}

const present = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// The input's starting text: the kept value of a re-render, else the default,
// else what the kind starts from.
export function initialValue(field: ToolField, kept?: string): string {
  if (kept !== undefined) return kept;
  const given = present(field.default) ? String(field.default) : undefined;
  switch (fieldKind(field)) {
    case 'select':
      return given ?? field.options?.[0] ?? '';
    case 'range':
      return given ?? (finite(field.min) ? String(field.min) : '0');
    default:
      return given ?? '';
  }
}

// The `params` of tool_apply: numbers for the numeric kinds (an optional one
// left empty is absent, a required one falls back to its default or 0), texts
// for the others, and the Join order when the preview is shown.
export function collectParams(
  fields: ToolField[],
  valueOf: (key: string) => string,
  order?: number[],
): Record<string, unknown> {
  const params: Record<string, unknown> = {};
  for (const field of fields) {
    const raw = valueOf(field.key);
    if (!NUMERIC.includes(fieldKind(field))) {
      params[field.key] = raw;
      continue;
    }
    const value = raw.trim() === '' ? Number.NaN : Number(raw);
    if (Number.isFinite(value)) params[field.key] = value;
    else if (!field.optional) params[field.key] = finite(field.default) ? field.default : 0;
  }
  if (order) params.order = [...order];
  return params;
}

// One arrow-key step of a number or time input: by the field's step (1
// without one), kept inside min and max, without binary noise (8.32 + 0.1
// reads 8.42). An empty input starts from min, else 0.
export function stepValue(field: ToolField, raw: string, direction: 1 | -1): string {
  const step = finite(field.step) && field.step > 0 ? field.step : 1;
  const current = raw.trim() === '' || !Number.isFinite(Number(raw)) ? Number.NaN : Number(raw);
  let next = Number.isFinite(current) ? current + direction * step : finite(field.min) ? field.min : 0;
  next = Number(next.toFixed(10));
  if (finite(field.max) && next > field.max) next = field.max;
  if (finite(field.min) && next < field.min) next = field.min;
  return String(next);
}

// The Join preview is shown for an image Join of more than one picture.
export function showsJoinPreview(payload: ToolInitPayload): boolean {
  return payload.tool === 'Join' && payload.family === 'image' && (payload.paths?.length ?? 0) > 1;
}

// The tile's stand-in text: the extension of the last path component, upper
// case, at most 4 characters.
export function extensionLabel(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot < 0
    ? ''
    : name
        .slice(dot + 1)
        .slice(0, 4)
        .toUpperCase();
}

export interface Size {
  w: number;
  h: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// A picture that could not be shown counts as 4 × 3.
export const FAILED_TILE: Size = { w: 4, h: 3 };
export const PREVIEW_HEIGHT = 196;
export const PREVIEW_MARGIN = 14;
export const MIN_TILE = 8;
export const SNAP_DISTANCE = 80;

export function clampGap(raw: string | undefined): number {
  const gap = Number(raw);
  if (!Number.isFinite(gap) || raw === undefined || raw.trim() === '') return 0;
  return Math.min(Math.max(gap, 0), 200);
}

// The arrangement of the image Join itself, fitted into the box: one rect per
// path index. Side by side scales every tile to the tallest height, Stacked
// to the widest width; Grid puts ceil(√n) columns of the largest cells.
export function layoutJoin(sizes: Size[], order: number[], layout: string, gap: number, box: Size): Rect[] {
  const tiles = order.map((index) => sizes[index]);
  const n = tiles.length;
  const W = Math.max(...tiles.map((t) => t.w));
  const H = Math.max(...tiles.map((t) => t.h));
  const placed: Rect[] = [];
  let wholeW = 0;
  let wholeH = 0;
  if (layout === 'Stacked') {
    let y = 0;
    for (const t of tiles) {
      const h = (t.h * W) / t.w;
      placed.push({ x: 0, y, w: W, h });
      y += h + gap;
    }
    wholeW = W;
    wholeH = y - gap;
  } else if (layout === 'Grid') {
    const columns = Math.ceil(Math.sqrt(n));
    const rows = Math.ceil(n / columns);
    tiles.forEach((t, i) => {
      const scale = Math.min(W / t.w, H / t.h);
      const w = t.w * scale;
      const h = t.h * scale;
      const cellX = (i % columns) * (W + gap);
      const cellY = Math.floor(i / columns) * (H + gap);
      placed.push({ x: cellX + (W - w) / 2, y: cellY + (H - h) / 2, w, h });
    });
    wholeW = columns * W + (columns - 1) * gap;
    wholeH = rows * H + (rows - 1) * gap;
  } else {
    let x = 0;
    for (const t of tiles) {
      const w = (t.w * H) / t.h;
      placed.push({ x, y: 0, w, h: H });
      x += w + gap;
    }
    wholeW = x - gap;
    wholeH = H;
  }
  const freeW = box.w - 2 * PREVIEW_MARGIN;
  const freeH = box.h - 2 * PREVIEW_MARGIN;
  const s = Math.min(freeW / wholeW, freeH / wholeH);
  const left = PREVIEW_MARGIN + (freeW - wholeW * s) / 2;
  const top = PREVIEW_MARGIN + (freeH - wholeH * s) / 2;
  const rects: Rect[] = new Array(sizes.length);
  placed.forEach((r, i) => {
    rects[order[i]] = {
      x: left + r.x * s,
      y: top + r.y * s,
      w: Math.max(r.w * s, MIN_TILE),
      h: Math.max(r.h * s, MIN_TILE),
    };
  });
  return rects;
}

// While `dragged` follows the pointer: the order with it moved to the place
// of the nearest other tile whose centre lies within 80 px, else unchanged.
export function reorderByDrag(
  order: number[],
  rects: Rect[],
  dragged: number,
  pointer: { x: number; y: number },
): number[] {
  let nearest = -1;
  let best = SNAP_DISTANCE;
  for (const index of order) {
    if (index === dragged) continue;
    const r = rects[index];
    const d = Math.hypot(pointer.x - (r.x + r.w / 2), pointer.y - (r.y + r.h / 2));
    if (d < best) {
      best = d;
      nearest = index;
    }
  }
  if (nearest < 0) return order;
  const next = order.filter((index) => index !== dragged);
  next.splice(order.indexOf(nearest), 0, dragged);
  return next;
}
