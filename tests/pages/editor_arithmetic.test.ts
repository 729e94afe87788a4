// The editor's arithmetic by table: what each panel sends and shows.
import { describe, expect, it } from 'vitest';
import {
  adjustMatrixText,
  applyAdjustToPixels,
  applyAspect,
  cropArgs,
  dragRect,
  estimateLine,
  freshCropRect,
  heightFromWidth,
  longestEdgeSize,
  markedAspect,
  resizePreviewScale,
  scaledSize,
  typedSide,
  widthFromHeight,
  type DragKind,
  type Rect,
} from '../../web/src/pages/editor/arithmetic';

const EN: Record<string, string> = {
  'ed.comp.smaller': '{pct}% smaller',
  'ed.comp.smaller1': '<1% smaller',
  'ed.comp.optimal': 'Already as small as it gets',
};
const translate = (key: string, params?: Record<string, unknown>) =>
  EN[key].replace(/\{(\w+)\}/g, (_, name: string) => String(params?.[name]));

describe('crop', () => {
  it.each([
    // source, preview, rectangle (null: untouched), radius %, square → sent
    ['untouched 8 % inset', [4000, 3000], [1600, 1200], null, 0, false,
      { x: 320, y: 240, w: 3360, h: 2520, radius: 0 }],
    ['circle on a square', [1000, 1000], [1000, 1000], { x: 100, y: 100, w: 600, h: 600 }, 50, false,
      { x: 100, y: 100, w: 600, h: 600, radius: 300 }],
    ['clipped at the far edges', [1001, 1001], [1000, 1000], { x: 999, y: 999, w: 4, h: 4 }, 0, false,
      { x: 1000, y: 1000, w: 1, h: 1 }],
    ['square made square', [3000, 2000], [1600, 1067], { x: 10, y: 10, w: 500, h: 499 }, 0, true,
      { x: 19, y: 19, w: 936, h: 936 }],
  ] as const)('%s', (_, [sw, sh], [q, Y], rect, radius, square, sent) => {
    const r = rect ?? freshCropRect(q, Y);
    expect(cropArgs(r as Rect, radius, square, sw, sh, q)).toMatchObject(sent);
  });

  it('1:1 on 3000 × 2000 keeps the centre and sends w = h', () => {
    const [q, Y] = [1600, 1067];
    const r = applyAspect(freshCropRect(q, Y), 1, q, Y);
    expect(r.w).toBeCloseTo(r.h, 9);
    expect(r.x + r.w / 2).toBeCloseTo(800, 9);
    const sent = cropArgs(r, 0, true, 3000, 2000, q);
    expect(sent.w).toBe(sent.h);
  });

  it('16:9 on a square picture fits the width and keeps the centre', () => {
    const r = applyAspect(freshCropRect(1000, 1000), 1.7778, 1000, 1000);
    expect(r.w).toBeCloseTo(840, 6);
    expect(r.h).toBeCloseTo(840 / 1.7778, 6);
    expect(r.y + r.h / 2).toBeCloseTo(500, 6);
  });

  it.each([
    // kind, dx, dy, aspect → rectangle, on 1000 × 800 from (100, 100, 400, 300)
    ['move', 50, -20, null, { x: 150, y: 80, w: 400, h: 300 }],
    ['move past the right edge stops', 900, 0, null, { x: 600, y: 100, w: 400, h: 300 }],
    ['e', 30, 0, null, { x: 100, y: 100, w: 430, h: 300 }],
    ['nw', 20, 10, null, { x: 120, y: 110, w: 380, h: 290 }],
    ['w past the left edge shrinks', -150, 0, null, { x: 0, y: 100, w: 500, h: 300 }],
    ['n past the top shrinks', 0, -130, null, { x: 100, y: 0, w: 400, h: 400 }],
    ['se with 1:1', 100, 0, 1, { x: 100, y: 100, w: 500, h: 500 }],
    ['s with 2:1', 0, 100, 2, { x: 100, y: 100, w: 800, h: 400 }],
    ['se with 1:1 clipped at the bottom', 600, 0, 1, { x: 100, y: 100, w: 700, h: 700 }],
  ] as const)('drag %s', (kind, dx, dy, aspect, expected) => {
    const name = kind.split(' ')[0] as DragKind;
    const r = dragRect({ x: 100, y: 100, w: 400, h: 300 }, name, dx, dy, aspect, 1000, 800);
    expect(r).not.toBeNull();
    for (const [k, v] of Object.entries(expected)) expect(r![k as keyof Rect]).toBeCloseTo(v, 9);
  });

  it('a drag that leaves a side below 4 canvas pixels is ignored', () => {
    expect(dragRect({ x: 100, y: 100, w: 400, h: 300 }, 'e', -397, 0, null, 1000, 800)).toBeNull();
    expect(dragRect({ x: 100, y: 100, w: 400, h: 300 }, 'n', 0, 297, null, 1000, 800)).toBeNull();
  });

  it.each([
    [null, 'free'],
    [4 / 3, 'orig'],
    [1, '1:1'],
    [0.56251, '9:16'],
    [1.5, 'free'],
  ] as const)('aspect %s is marked %s on 1600 × 1200', (aspect, marked) => {
    expect(markedAspect(aspect, 1600, 1200)).toBe(marked);
  });
});

describe('compress info line', () => {
  it.each([
    [{ size: 600_000, orig: 2_500_000, smaller: true, ext: 'jpg' }, '2.38 MB → ~586 KB JPG · 76% smaller', true],
    [{ size: 2_490_000, orig: 2_500_000, smaller: true, ext: 'webp' }, '2.38 MB → ~2.37 MB WEBP · <1% smaller',
      true],
    [{ size: 100, orig: 400, smaller: true, ext: 'jpg' }, '1 KB → ~1 KB JPG · 75% smaller', true],
    [{ size: 5, orig: 0, smaller: true, ext: 'jpg' }, '1 KB → ~1 KB JPG · <1% smaller', true],
    [{ size: 3_000_000, orig: 2_500_000, smaller: false, ext: 'jpg' }, 'Already as small as it gets', false],
  ])('%j', (est, text, enabled) => {
    expect(estimateLine(est, translate)).toEqual({ text, applyEnabled: enabled });
  });
});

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
