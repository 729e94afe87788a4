// The arithmetic of the Annotate and Add background panels by table.
import { describe, expect, it } from 'vitest';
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
import { HANDLES } from '../../web/src/pages/editor/handles';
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

const handle = (fx: number, fy: number) => HANDLES.find((h) => h.fx === fx && h.fy === fy)!;
const measure: Measure = (text, size) => ({ width: text.length * 10, ascent: size * 0.8, descent: size * 0.2 });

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
