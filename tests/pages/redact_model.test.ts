// The Redact panel's arithmetic by table.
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
} from '../../web/src/pages/editor/redact_model';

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
    const areas = [
      { x: 100, y: 100, w: 50, h: 50 },
      { x: 120, y: 120, w: 50, h: 50 },
    ];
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

  it.each([
    [0, false, 'ed.areas.empty', true, 'ed.clearall'],
    [1, false, 'ed.areas.one', false, 'ed.clearall'],
    [3, true, 'ed.areas.many', false, 'ed.del.sel'],
  ])('%i areas, selected %s: %s; Delete disabled %s, titled %s', (n, selected, key, disabled, title) => {
    expect(countLine(n, selected).key).toBe(key);
    expect(deleteButton(n, selected)).toEqual({ disabled, title });
  });
});
