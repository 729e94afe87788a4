// The Resize panel's sizes by table.
import { describe, expect, it } from 'vitest';
import {
  heightFromWidth,
  longestEdgeSize,
  resizePreviewScale,
  scaledSize,
  typedSide,
  widthFromHeight,
} from '../../web/src/pages/editor/resize_model';

describe('resize', () => {
  it.each([
    ['4K on 6000 × 4000', longestEdgeSize(4096, 6000, 4000), { w: 4096, h: 2731 }],
    ['1280 on a tall 1000 × 3000', longestEdgeSize(1280, 1000, 3000), { w: 427, h: 1280 }],
    ['4K on a 30 × 1 strip', longestEdgeSize(4096, 30, 1), { w: 4096, h: 137 }],
    ['25 % of 4000 × 3000', scaledSize(25, 4000, 3000), { w: 1000, h: 750 }],
    ['10 % of 5 × 3', scaledSize(10, 5, 3), { w: 1, h: 1 }],
  ])('%s', (_, size, expected) => {
    expect(size).toEqual(expected);
  });

  it.each([
    ['1000', 1000],
    ['0', 1],
    ['', 1],
    ['abc', 1],
    ['-5', 1],
    ['99999', 20000],
    ['12.5', 13],
    [640, 640],
  ] as const)('typed %j gives %d', (typed, side) => {
    expect(typedSide(typed)).toBe(side);
  });

  it('the lock derives the other side, unclamped', () => {
    expect(heightFromWidth(typedSide('1000'), 4000 / 3000)).toBe(750);
    expect(heightFromWidth(typedSide('0'), 4000 / 3000)).toBe(1);
    expect(widthFromHeight(20000, 4)).toBe(80000);
  });

  it.each([
    [1600, 1200, 4000, 3000, 0.4],
    [1600, 1200, 100, 100, 1],
    [1600, 1200, 8000, 1000, 0.2],
    [1600, 1200, 0, 0, 1],
  ])('preview %d × %d for %d × %d scales by %d', (pw, ph, w, h, v) => {
    expect(resizePreviewScale(pw, ph, w, h)).toBeCloseTo(v, 12);
  });
});
