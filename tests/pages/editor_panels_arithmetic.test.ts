// The arithmetic of the Redact, Annotate and Add background panels by table.
import { describe, expect, it } from 'vitest';
import {
  areaAt,
  clampResized,
  countLine,
  deleteButton,
  erased,
  keepsPending,
  movedArea,
  pixelCells,
  scaledRect,
} from '../../web/src/pages/editor/areas';
import { blurPixels, boxSizes, reduction, saturatePixels } from '../../web/src/pages/editor/blur';
import {
  backgroundName,
  canvasSize,
  coverRect,
  frameOf,
  FRAME_START,
  GLASS,
  GRADIENTS,
  gradientLine,
  MESHES,
  sameFill,
  SOLID_SWATCHES,
} from '../../web/src/pages/editor/compose';
import { dragHandle, handleAt, HANDLES } from '../../web/src/pages/editor/handles';
import { HISTORY_LIMIT, ListHistory } from '../../web/src/pages/editor/history';
import {
  annotateItems,
  hitsMark,
  keepsMark,
  markBox,
  movedMark,
  scaledMark,
  type Mark,
  type Measure,
} from '../../web/src/pages/editor/marks';

const measure: Measure = (text, size) => ({ width: text.length * 10, ascent: size * 0.8, descent: size * 0.2 });
const handle = (fx: number, fy: number) => HANDLES.find((h) => h.fx === fx && h.fy === fy)!;

describe('redact arithmetic', () => {
  it('on 4000 px previewed at 1600, (10, 10, 100, 50) at block 16 is 250 × 125 at 25 in 6 × 3 cells', () => {
    const r = scaledRect({ x: 10, y: 10, w: 100, h: 50 }, 4000 / 1600);
    expect(r).toEqual({ x: 25, y: 25, w: 250, h: 125 });
    expect(pixelCells(r.w, r.h, 16, 2.5)).toEqual({ a: 6, b: 3 });
  });

  it.each([
    ['a sliver keeps a pixel', { x: 0.2, y: 0.2, w: 0.1, h: 0.1 }, 1, { x: 0, y: 0, w: 1, h: 1 }],
    ['halves round up', { x: 0.5, y: 1.5, w: 2.5, h: 3.5 }, 1, { x: 1, y: 2, w: 3, h: 4 }],
  ])('scaled rectangle: %s', (_, area, s, expected) => {
    expect(scaledRect(area, s)).toEqual(expected);
  });

  it.each([
    [10, 10, 2, 10, { a: 1, b: 1 }], // P never below 2; at least one cell
    [100, 40, 1, 4, { a: 25, b: 10 }],
  ])('cells of %i × %i at block %i and scale %i', (W, H, amt, s, expected) => {
    expect(pixelCells(W, H, amt, s)).toEqual(expected);
  });

  it.each([
    [3, 10, 1, false],
    [5, 5, 1, true],
    [-5, -5, 1, true],
    [3, 3, 2, true],
    [4, 100, 1, false],
  ])('a pending %i × %i at display scale %i is kept: %s', (w, h, A, kept) => {
    expect(keepsPending({ x: 0, y: 0, w, h }, A)).toBe(kept);
  });

  it('the eraser reaches 14 screen pixels around an area and the topmost area is found first', () => {
    const areas = [{ x: 100, y: 100, w: 50, h: 50 }, { x: 120, y: 120, w: 50, h: 50 }];
    expect(erased(areas, { x: 86, y: 125 }, 14)).toEqual([0]);
    expect(erased(areas, { x: 85, y: 125 }, 14)).toEqual([]);
    expect(erased(areas, { x: 130, y: 130 }, 14)).toEqual([1, 0]);
    expect(areaAt(areas, { x: 130, y: 130 })).toBe(1);
    expect(areaAt(areas, { x: 99, y: 130 })).toBeNull();
  });

  it.each([
    ['past the right and bottom', { x: 90, y: 40, w: 50, h: 50 }, { x: 90, y: 40, w: 10, h: 10 }],
    ['past the left', { x: -20, y: 0, w: 30, h: 10 }, { x: 0, y: 0, w: 30, h: 10 }],
  ])('a resize %s is clamped onto 100 × 50', (_, r, expected) => {
    expect(clampResized(r, 100, 50)).toEqual(expected);
  });

  it.each([
    [500, 500, { x: 80, y: 30 }],
    [-500, -500, { x: 0, y: 0 }],
    [5, 5, { x: 15, y: 15 }],
  ])('a move by (%i, %i) stays on the picture', (dx, dy, expected) => {
    expect(movedArea({ x: 10, y: 10, w: 20, h: 20 }, dx, dy, 100, 50)).toEqual(expected);
  });

  it('handles: hit within the tolerance on both axes; a drag keeps the minimum side', () => {
    const box = { x: 10, y: 10, w: 100, h: 50 };
    expect(handleAt(box, { x: 116, y: 66 }, 7)?.cursor).toBe('nwse-resize');
    expect(handleAt(box, { x: 118, y: 60 }, 7)).toBeNull();
    expect(handleAt(box, { x: 60, y: 4 }, 7)?.cursor).toBe('ns-resize');
    expect(dragHandle(box, handle(0, 0.5), { x: 200, y: 0 }, 6)).toEqual({ x: 104, y: 10, w: 6, h: 50 });
    expect(dragHandle(box, handle(1, 1), { x: 150, y: 80 }, 6)).toEqual({ x: 10, y: 10, w: 140, h: 70 });
    expect(dragHandle(box, handle(0.5, 0), { x: 999, y: 70 }, 8)).toEqual({ x: 10, y: 52, w: 100, h: 8 });
  });

  it.each([
    [0, false, 'ed.areas.empty', true, 'ed.clearall'],
    [1, false, 'ed.areas.one', false, 'ed.clearall'],
    [3, true, 'ed.areas.many', false, 'ed.del.sel'],
  ])('%i areas, selected %s: %s; Delete disabled %s, titled %s', (n, selected, key, disabled, title) => {
    expect(countLine(n, selected).key).toBe(key);
    expect(deleteButton(n, selected)).toEqual({ disabled, title });
  });
});

describe('history', () => {
  it('holds at most 100 copies; a change clears redo; undo and redo swap the lists', () => {
    const history = new ListHistory<number>();
    let list: number[] = [];
    for (let i = 0; i < 101; i++) {
      history.push(list);
      list = [...list, i];
    }
    expect(history.counts()).toEqual({ undo: HISTORY_LIMIT, redo: 0 });
    let undone = 0;
    for (let step = history.undo(list); step; step = history.undo(list)) {
      list = step;
      undone++;
    }
    expect(undone).toBe(100);
    expect(list).toEqual([0]);
    list = history.redo(list)!;
    expect(list).toEqual([0, 1]);
    history.push(list);
    expect(history.counts().redo).toBe(0);
  });

  it('keeps copies, not the objects that change later', () => {
    const history = new ListHistory<{ x: number }>();
    const list = [{ x: 1 }];
    history.push(list);
    list[0].x = 2;
    expect(history.undo(list)).toEqual([{ x: 1 }]);
  });
});

describe('annotate arithmetic', () => {
  it('sends a rect on 4000 × 3000 previewed at 1600 in picture pixels with one decimal', () => {
    const marks: Mark[] = [
      { kind: 'rect', x: 100, y: 100, w: 200, h: 100, color: '#ff4d24', stroke: 3 },
      { kind: 'arrow', x1: 1.01, y1: 2, x2: 3, y2: 4, color: '#2f5dff', stroke: 1 },
      { kind: 'pen', pts: [0.33, 0.66], color: '#141414', stroke: 2 },
      { kind: 'text', x: 5, y: 6, text: 'Hi', color: '#00a97f', size: 32 },
    ];
    expect(annotateItems(marks, 4000 / 1600)).toEqual([
      { kind: 'rect', x: 250, y: 250, w: 500, h: 250, color: '#ff4d24', stroke: 7.5 },
      { kind: 'arrow', x1: 2.5, y1: 5, x2: 7.5, y2: 10, color: '#2f5dff', stroke: 2.5 },
      { kind: 'pen', pts: [0.8, 1.7], color: '#141414', stroke: 5 },
      { kind: 'text', x: 12.5, y: 15, text: 'Hi', color: '#00a97f', size: 80 },
    ]);
  });

  it.each([
    ['an arrow of 2 screen px', { kind: 'arrow', x1: 0, y1: 0, x2: 2, y2: 0, color: '', stroke: 3 }, 1, false],
    ['an arrow of 4 screen px', { kind: 'arrow', x1: 0, y1: 0, x2: 2, y2: 0, color: '', stroke: 3 }, 2, true],
    ['a pen click', { kind: 'pen', pts: [5, 5], color: '', stroke: 3 }, 1, false],
    ['a pen stroke', { kind: 'pen', pts: [5, 5, 8, 8], color: '', stroke: 3 }, 1, true],
    ['a rect of 3 × 10', { kind: 'rect', x: 0, y: 0, w: 3, h: 10, color: '', stroke: 3 }, 1, false],
    ['a rect of −4 × −4', { kind: 'rect', x: 0, y: 0, w: -4, h: -4, color: '', stroke: 3 }, 1, true],
  ] as [string, Mark, number, boolean][])('keeps %s at scale %i: %s', (_, mark, A, kept) => {
    expect(keepsMark(mark, A)).toBe(kept);
  });

  it.each([
    [{ kind: 'rect', x: 10, y: 10, w: -4, h: 20, color: '', stroke: 4 }, { x: 1, y: 5, w: 8, h: 24 }],
    [{ kind: 'arrow', x1: 10, y1: 20, x2: 0, y2: 0, color: '', stroke: 2 }, { x: -5, y: -5, w: 14, h: 24 }],
    [{ kind: 'pen', pts: [0, 0, 10, 4], color: '', stroke: 2 }, { x: -4, y: -4, w: 18, h: 12 }],
    [{ kind: 'text', x: 10, y: 10, text: 'abc', color: '', size: 20 }, { x: 7, y: 7, w: 36, h: 26 }],
  ] as [Mark, object][])('selection box of %o', (mark, box) => {
    expect(markBox(mark, measure)).toEqual(box);
  });

  it('hit tests: inside or near a rect, near a shaft or a head, near a pen segment, inside text', () => {
    const rect: Mark = { kind: 'rect', x: 0, y: 0, w: 100, h: 50, color: '', stroke: 4 };
    expect(hitsMark(rect, { x: 50, y: 25 }, 0, measure)).toBe(true);
    expect(hitsMark(rect, { x: 108, y: 25 }, 5, measure)).toBe(false);
    expect(hitsMark(rect, { x: 106, y: 25 }, 5, measure)).toBe(true);
    const arrow: Mark = { kind: 'arrow', x1: 0, y1: 0, x2: 100, y2: 0, color: '', stroke: 2 };
    expect(hitsMark(arrow, { x: 50, y: 7 }, 6, measure)).toBe(true);
    expect(hitsMark(arrow, { x: 50, y: 8 }, 6, measure)).toBe(false);
    expect(hitsMark(arrow, { x: 85, y: 9 }, 2, measure)).toBe(true);
    const pen: Mark = { kind: 'pen', pts: [0, 0, 10, 0, 10, 10], color: '', stroke: 2 };
    expect(hitsMark(pen, { x: 13, y: 5 }, 2, measure)).toBe(true);
    expect(hitsMark(pen, { x: 5, y: 5 }, 2, measure)).toBe(false);
    const text: Mark = { kind: 'text', x: 10, y: 10, text: 'abc', color: '', size: 20 };
    expect(hitsMark(text, { x: 44, y: 34 }, 0, measure)).toBe(false);
    expect(hitsMark(text, { x: 42, y: 32 }, 0, measure)).toBe(true);
  });

  it('moves every coordinate and scales from box to box', () => {
    const pen: Mark = { kind: 'pen', pts: [0, 0, 10, 10], color: '', stroke: 2 };
    expect(movedMark(pen, 5, -5)).toMatchObject({ pts: [5, -5, 15, 5] });
    const B = { x: 0, y: 0, w: 10, h: 10 };
    const B2 = { x: 0, y: 0, w: 20, h: 40 };
    expect(scaledMark(pen, B, B2, handle(1, 1))).toMatchObject({ pts: [0, 0, 20, 40], stroke: 6 });
    const text: Mark = { kind: 'text', x: 3, y: 3, text: 'a', color: '', size: 300 };
    expect(scaledMark(text, B, B2, handle(1, 1))).toMatchObject({ x: 0, y: 0, size: 600 });
    expect(scaledMark(text, B, B2, handle(0.5, 1))).toMatchObject({ size: 600 });
    expect(scaledMark(text, B, { x: 0, y: 0, w: 0.1, h: 10 }, handle(1, 0.5))).toMatchObject({ size: 4 });
    expect(scaledMark(text, B, { x: 0, y: 0, w: 15, h: 10 }, handle(1, 0.5))).toMatchObject({ size: 450 });
  });
});

describe('background arithmetic', () => {
  it.each([
    [1000, 500, 10, 'auto', { W: 1100, H: 600 }],
    [1000, 500, 10, '1:1', { W: 1100, H: 1100 }],
    [1000, 500, 10, '16:9', { W: 1100, H: 619 }],
    [1000, 500, 10, '9:16', { W: 1100, H: 1956 }],
    [1000, 500, 0, 'auto', { W: 1000, H: 500 }],
    [333, 333, 15, 'auto', { W: 433, H: 433 }],
  ])('%i × %i at padding %i %% and ratio %s', (w, h, padding, ratio, expected) => {
    expect(canvasSize(w, h, padding, ratio)).toEqual(expected);
  });

  it('covers, runs the gradient through the centre and frames the picture', () => {
    expect(coverRect(100, 50, 200, 200)).toEqual({ x: -100, y: 0, w: 400, h: 200 });
    expect(coverRect(100, 100, 200, 100, 1.15).w).toBeCloseTo(230);
    const across = gradientLine(200, 100, 90);
    expect([across.x0, across.y0, across.x1, across.y1].map((v) => Math.round(v) + 0)).toEqual([0, 50, 200, 50]);
    const down = gradientLine(200, 100, 180);
    expect([down.x0, down.y0, down.x1, down.y1].map((v) => Math.round(v) + 0)).toEqual([100, 0, 100, 100]);
    expect(frameOf(1000, 500, 1100, 600, FRAME_START)).toEqual({
      x: 50, y: 50, radius: 40,
      shadow: { color: 'rgba(0, 0, 0, 0.3)', blur: 37.5, offsetY: 9.375 },
      edgeWidth: 1,
    });
    expect(frameOf(1000, 500, 1000, 500, { ...FRAME_START, shadow: 0 }).shadow).toBeNull();
  });

  it('holds the presets as tables and tells the two Oceans apart', () => {
    expect([GLASS.length, GRADIENTS.length, MESHES.length, SOLID_SWATCHES.length]).toEqual([6, 12, 6, 12]);
    const glassOcean = GLASS.findIndex((p) => p.key === 'ed.bg.ocean');
    const gradOcean = GRADIENTS.findIndex((p) => p.key === 'ed.bg.ocean');
    expect(sameFill({ cat: 'glass', index: glassOcean }, { cat: 'grad', index: gradOcean })).toBe(false);
    expect(sameFill({ cat: 'solid', color: '#FFB224' }, { cat: 'solid', color: '#ffb224' })).toBe(true);
  });

  it.each([
    ['aurora', 'Aurora'],
    ['élan', 'Élan'],
    ['deep sea', 'Deep sea'],
    ['', ''],
  ])('names %j as %j', (name, shown) => {
    expect(backgroundName(name)).toBe(shown);
  });
});

describe('script blur', () => {
  const variance = (data: Uint8ClampedArray) => {
    const values = [...data].filter((_, i) => i % 4 === 0);
    const mean = values.reduce((a, b) => a + b, 0) / values.length;
    return values.reduce((a, b) => a + (b - mean) ** 2, 0) / values.length;
  };

  it('turns a sharp checkerboard nearly flat and keeps a flat picture flat', () => {
    const w = 64;
    const data = new Uint8ClampedArray(w * w * 4);
    for (let i = 0; i < w * w; i++) {
      const on = ((i % w) >> 1) % 2 === ((Math.floor(i / w) >> 1) % 2) ? 255 : 0;
      data.set([on, on, on, 255], i * 4);
    }
    const before = variance(data);
    blurPixels(data, w, w, 6);
    expect(variance(data)).toBeLessThan(before / 100);
    const flat = new Uint8ClampedArray(16 * 16 * 4).fill(120);
    blurPixels(flat, 16, 16, 5);
    expect(new Set(flat)).toEqual(new Set([120]));
  });

  it('gives boxes that approximate the Gaussian, reduces only for large radii and saturates by matrix', () => {
    const sizes = boxSizes(10);
    const variances = sizes.reduce((sum, n) => sum + (n * n - 1) / 12, 0);
    expect(Math.sqrt(variances)).toBeCloseTo(10, 0);
    expect(sizes.every((n) => n % 2 === 1)).toBe(true);
    expect([reduction(5), reduction(18), reduction(45)]).toEqual([1, 3, 7]);
    const grey = new Uint8ClampedArray([200, 100, 50, 255]);
    saturatePixels(grey, 0);
    expect(grey[0]).toBe(grey[1]);
    expect(grey[1]).toBe(grey[2]);
  });
});
