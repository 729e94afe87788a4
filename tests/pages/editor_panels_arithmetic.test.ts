// The arithmetic of the Add background panel by table.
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
import { HISTORY_LIMIT, ListHistory } from '../../web/src/pages/editor/history';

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
