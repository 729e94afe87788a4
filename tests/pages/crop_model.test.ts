// The Crop panel's arithmetic by table: what Apply sends and the aspect shown.
import { describe, expect, it } from 'vitest';
import {
  applyAspect,
  cropArgs,
  dragRect,
  freshCropRect,
  markedAspect,
  type DragKind,
} from '../../web/src/pages/editor/crop_model';
import type { Rect } from '../../web/src/pages/editor/handles';

describe('crop', () => {
  it.each([
    // source, preview, rectangle (null: untouched), radius %, square → sent
    [
      'untouched 8 % inset',
      [4000, 3000],
      [1600, 1200],
      null,
      0,
      false,
      { x: 320, y: 240, w: 3360, h: 2520, radius: 0 },
    ],
    [
      'circle on a square',
      [1000, 1000],
      [1000, 1000],
      { x: 100, y: 100, w: 600, h: 600 },
      50,
      false,
      { x: 100, y: 100, w: 600, h: 600, radius: 300 },
    ],
    [
      'clipped at the far edges',
      [1001, 1001],
      [1000, 1000],
      { x: 999, y: 999, w: 4, h: 4 },
      0,
      false,
      { x: 1000, y: 1000, w: 1, h: 1 },
    ],
    [
      'square made square',
      [3000, 2000],
      [1600, 1067],
      { x: 10, y: 10, w: 500, h: 499 },
      0,
      true,
      { x: 19, y: 19, w: 936, h: 936 },
    ],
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
