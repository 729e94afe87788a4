// The editor's arithmetic by table: what each panel sends and shows.
import { describe, expect, it } from 'vitest';
import {
  adjustMatrixText,
  applyAdjustToPixels,
  heightFromWidth,
  longestEdgeSize,
  resizePreviewScale,
  scaledSize,
  typedSide,
  widthFromHeight,
} from '../../web/src/pages/editor/arithmetic';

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

describe('adjust matrix', () => {
  const values = (text: string) => text.split(' ').map(Number);

  it('is the identity at 0', () => {
    expect(adjustMatrixText({ brightness: 0, contrast: 0, saturation: 0, warmth: 0 })).toBe(
      '1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0',
    );
  });

  it.each([
    // values, a pixel → the saved pixel (the program clamps and truncates)
    [{ brightness: 100, contrast: 0, saturation: 0, warmth: 0 }, [0, 0, 0], [255, 255, 255]],
    [{ brightness: 0, contrast: 100, saturation: 0, warmth: 0 }, [200, 100, 50], [255, 64, 0]],
    [{ brightness: 0, contrast: -100, saturation: 0, warmth: 0 }, [200, 100, 50], [159, 115, 93]],
    [{ brightness: 0, contrast: 0, saturation: -100, warmth: 0 }, [200, 100, 50], [117, 117, 117]],
    [{ brightness: 0, contrast: 0, saturation: 0, warmth: 100 }, [200, 100, 50], [255, 115, 0]],
    [{ brightness: 10, contrast: 20, saturation: 30, warmth: -40 }, [128, 128, 128], [133, 151, 181]],
  ])('%j previews the saved result', (v, rgb, saved) => {
    const m = values(adjustMatrixText(v));
    expect(m).toHaveLength(20);
    expect(m.slice(15)).toEqual([0, 0, 0, 1, 0]);
    const channel = (i: number) =>
      255 * (m[i * 5] * (rgb[0] / 255) + m[i * 5 + 1] * (rgb[1] / 255) + m[i * 5 + 2] * (rgb[2] / 255) + m[i * 5 + 4]);
    const preview = [0, 1, 2].map((i) => Math.trunc(Math.min(255, Math.max(0, channel(i)))));
    // Close to, not equal to: six decimals and no per-step truncation.
    for (let i = 0; i < 3; i++) expect(Math.abs(preview[i] - saved[i])).toBeLessThanOrEqual(1);
  });

  it('writes at most six decimals', () => {
    const text = adjustMatrixText({ brightness: 37, contrast: -13, saturation: 71, warmth: -99 });
    for (const n of text.split(' ')) expect(n).toMatch(/^-?\d+(\.\d{1,6})?$/);
  });
});

describe('adjust on pixels', () => {
  it('matches the matrix and keeps alpha', () => {
    const v = { brightness: 10, contrast: 20, saturation: 30, warmth: -40 };
    const src = new Uint8ClampedArray([128, 128, 128, 0, 200, 100, 50, 77]);
    const out = new Uint8ClampedArray(8);
    applyAdjustToPixels(src, out, v);
    // 133.8, 151.8, 181.8: the program truncates to (133, 151, 181), the preview rounds.
    expect([...out.slice(0, 4)]).toEqual([134, 152, 182, 0]);
    expect(out[7]).toBe(77);
    const neutral = new Uint8ClampedArray(src.length);
    applyAdjustToPixels(src, neutral, { brightness: 0, contrast: 0, saturation: 0, warmth: 0 });
    expect([...neutral]).toEqual([...src]);
  });
});
