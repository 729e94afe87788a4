// The arithmetic of the Annotate panel: the marks, their selection boxes,
// hit tests, moving and scaling, what a released drag keeps, and the items
// save_ops receives in the picture's own pixels.
import { contains, positiveRect, type Handle, type Point, type Rect } from './handles';

export type AnnotateTool = 'move' | 'rect' | 'arrow' | 'pen' | 'text' | 'erase';

export interface RectMark {
  kind: 'rect';
  x: number;
  y: number;
  w: number;
  h: number;
  color: string;
  stroke: number;
}
export interface ArrowMark {
  kind: 'arrow';
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  color: string;
  stroke: number;
}
export interface PenMark {
  kind: 'pen';
  pts: number[];
  color: string;
  stroke: number;
}
export interface TextMark {
  kind: 'text';
  x: number;
  y: number;
  text: string;
  color: string;
  size: number;
}
export type Mark = RectMark | ArrowMark | PenMark | TextMark;

export const ANNOTATE_SWATCHES = ['#2f5dff', '#ff4d24', '#ff9f1c', '#00a97f', '#141414'] as const;
export const ANNOTATE_MIN_SIDE = 8;
export const TEXT_SIZE_MIN = 4;
export const TEXT_SIZE_MAX = 600;
export const KEEP_SCREEN_PX = 3;
export const PEN_STEP = 1.5;
export const FONT_FAMILY = '"Segoe UI", system-ui, sans-serif';

export interface AnnotateSettings {
  tool: AnnotateTool;
  color: string;
  stroke: number;
  size: number;
  eraser: number;
}

export const ANNOTATE_START: AnnotateSettings = { tool: 'rect', color: '#ff4d24', stroke: 3, size: 32, eraser: 16 };

// The text box a font gives; the size stands in for a missing ascent.
export interface TextMetricsLike {
  width: number;
  ascent?: number;
  descent?: number;
}
export type Measure = (text: string, size: number) => TextMetricsLike;

export function textBox(m: TextMark, measure: Measure): Rect {
  const metrics = measure(m.text, m.size);
  const ascent = Number.isFinite(metrics.ascent) ? (metrics.ascent as number) : m.size;
  const descent = Number.isFinite(metrics.descent) ? (metrics.descent as number) : 0;
  return { x: m.x - 3, y: m.y - 3, w: metrics.width + 6, h: ascent + descent + 6 };
}

function penBounds(pts: readonly number[]): Rect {
  let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
  for (let i = 0; i + 1 < pts.length; i += 2) {
    x0 = Math.min(x0, pts[i]);
    x1 = Math.max(x1, pts[i]);
    y0 = Math.min(y0, pts[i + 1]);
    y1 = Math.max(y1, pts[i + 1]);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

const BOXES: { [K in Mark['kind']]: (m: Extract<Mark, { kind: K }>, measure: Measure) => Rect } = {
  rect: (m) => {
    const r = positiveRect(m);
    return { x: r.x - m.stroke / 2 - 3, y: r.y - m.stroke / 2 - 3, w: r.w + m.stroke, h: r.h + m.stroke };
  },
  arrow: (m) => ({
    x: Math.min(m.x1, m.x2) - m.stroke - 3,
    y: Math.min(m.y1, m.y2) - m.stroke - 3,
    w: Math.abs(m.x2 - m.x1) + 2 * m.stroke,
    h: Math.abs(m.y2 - m.y1) + 2 * m.stroke,
  }),
  pen: (m) => {
    const b = penBounds(m.pts);
    const c = m.stroke / 2 + 3;
    return { x: b.x - c, y: b.y - c, w: b.w + 2 * c, h: b.h + 2 * c };
  },
  text: (m, measure) => textBox(m, measure),
};

export function markBox(m: Mark, measure: Measure): Rect {
  return (BOXES[m.kind] as (m: Mark, measure: Measure) => Rect)(m, measure);
}

export function segmentDistance(p: Point, x1: number, y1: number, x2: number, y2: number): number {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const length2 = dx * dx + dy * dy;
  const u = length2 > 0 ? Math.max(0, Math.min(1, ((p.x - x1) * dx + (p.y - y1) * dy) / length2)) : 0;
  return Math.hypot(p.x - (x1 + u * dx), p.y - (y1 + u * dy));
}

// The head length and the two head ends of an arrow.
export function arrowHead(m: ArrowMark): { length: number; ends: [number, number][] } {
  const theta = Math.atan2(m.y2 - m.y1, m.x2 - m.x1);
  const length = Math.min(m.stroke * 3.5 + 10, 64);
  const ends = [theta - 2.65, theta + 2.65].map(
    (a) => [m.x2 + length * Math.cos(a), m.y2 + length * Math.sin(a)] as [number, number],
  );
  return { length, ends };
}

type HitTest<K> = (m: Extract<Mark, { kind: K }>, p: Point, t: number, measure: Measure) => boolean;
const HITS: { [K in Mark['kind']]: HitTest<K> } = {
  rect: (m, p, t) => {
    const r = positiveRect(m);
    const reach = t + m.stroke / 2;
    const sides: [number, number, number, number][] = [
      [r.x, r.y, r.x + r.w, r.y],
      [r.x + r.w, r.y, r.x + r.w, r.y + r.h],
      [r.x, r.y + r.h, r.x + r.w, r.y + r.h],
      [r.x, r.y, r.x, r.y + r.h],
    ];
    return contains(r, p, t) || sides.some((s) => segmentDistance(p, ...s) <= reach);
  },
  arrow: (m, p, t) => {
    const reach = t + m.stroke / 2;
    const { ends } = arrowHead(m);
    return (
      segmentDistance(p, m.x1, m.y1, m.x2, m.y2) <= reach ||
      ends.some(([x, y]) => segmentDistance(p, m.x2, m.y2, x, y) <= reach)
    );
  },
  pen: (m, p, t) => {
    const reach = t + m.stroke / 2;
    const pts = m.pts;
    if (pts.length === 2) return segmentDistance(p, pts[0], pts[1], pts[0], pts[1]) <= reach;
    for (let i = 0; i + 3 < pts.length; i += 2) {
      if (segmentDistance(p, pts[i], pts[i + 1], pts[i + 2], pts[i + 3]) <= reach) return true;
    }
    return false;
  },
  text: (m, p, t, measure) => contains(textBox(m, measure), p, t),
};

export function hitsMark(m: Mark, p: Point, t: number, measure: Measure): boolean {
  return (HITS[m.kind] as (m: Mark, p: Point, t: number, measure: Measure) => boolean)(m, p, t, measure);
}

export function markAt(marks: readonly Mark[], p: Point, t: number, measure: Measure): number | null {
  for (let i = marks.length - 1; i >= 0; i--) if (hitsMark(marks[i], p, t, measure)) return i;
  return null;
}

export function movedMark<M extends Mark>(m: M, dx: number, dy: number): M {
  switch (m.kind) {
    case 'arrow':
      return { ...m, x1: m.x1 + dx, y1: m.y1 + dy, x2: m.x2 + dx, y2: m.y2 + dy };
    case 'pen':
      return { ...m, pts: m.pts.map((v, i) => v + (i % 2 === 0 ? dx : dy)) };
    default:
      return { ...m, x: (m as RectMark | TextMark).x + dx, y: (m as RectMark | TextMark).y + dy };
  }
}

// The mark mapped from box B to box B2, as a drag of `handle` made it.
export function scaledMark(m: Mark, B: Rect, B2: Rect, handle: Handle): Mark {
  const kx = B.w > 0 ? B2.w / B.w : 1;
  const ky = B.h > 0 ? B2.h / B.h : 1;
  const mx = (x: number) => B2.x + (x - B.x) * kx;
  const my = (y: number) => B2.y + (y - B.y) * ky;
  const stroke = (s: number) => Math.max(1, (s * (kx + ky)) / 2);
  switch (m.kind) {
    case 'rect':
      return { ...m, x: B2.x, y: B2.y, w: B2.w, h: B2.h };
    case 'arrow':
      return { ...m, x1: mx(m.x1), y1: my(m.y1), x2: mx(m.x2), y2: my(m.y2), stroke: stroke(m.stroke) };
    case 'pen':
      return { ...m, pts: m.pts.map((v, i) => (i % 2 === 0 ? mx(v) : my(v))), stroke: stroke(m.stroke) };
    case 'text': {
      const k = handle.fx === 0.5 ? ky : handle.fy === 0.5 ? kx : Math.min(kx, ky);
      const size = Math.max(TEXT_SIZE_MIN, Math.min(TEXT_SIZE_MAX, m.size * k));
      return { ...m, x: B2.x, y: B2.y, size };
    }
  }
}

// Whether a released pending mark is kept, A being the display scale.
export function keepsMark(m: Mark, A: number): boolean {
  switch (m.kind) {
    case 'rect':
      return Math.abs(m.w) * A > KEEP_SCREEN_PX && Math.abs(m.h) * A > KEEP_SCREEN_PX;
    case 'arrow':
      return Math.hypot(m.x2 - m.x1, m.y2 - m.y1) * A > KEEP_SCREEN_PX;
    case 'pen':
      return m.pts.length >= 4;
    case 'text':
      return m.text.trim() !== '';
  }
}

export function finishedMark(m: Mark): Mark {
  return m.kind === 'rect' ? { ...m, ...positiveRect(m) } : m;
}

export function countKey(n: number): string {
  return n === 0 ? 'ed.marks.empty' : n === 1 ? 'ed.marks.one' : 'ed.marks.many';
}

// The marks in the picture's pixels, k = source width / working width, one decimal.
export function annotateItems(marks: readonly Mark[], k: number): Record<string, unknown>[] {
  const a = (v: number) => Math.round(v * k * 10) / 10;
  return marks.map((m) => {
    switch (m.kind) {
      case 'rect':
        return { kind: 'rect', x: a(m.x), y: a(m.y), w: a(m.w), h: a(m.h), color: m.color, stroke: a(m.stroke) };
      case 'arrow':
        return {
          kind: 'arrow',
          x1: a(m.x1),
          y1: a(m.y1),
          x2: a(m.x2),
          y2: a(m.y2),
          color: m.color,
          stroke: a(m.stroke),
        };
      case 'pen':
        return { kind: 'pen', pts: m.pts.map(a), color: m.color, stroke: a(m.stroke) };
      case 'text':
        return { kind: 'text', x: a(m.x), y: a(m.y), text: m.text, color: m.color, size: a(m.size) };
    }
  });
}
