// The Add background panel's arithmetic by table.
import { describe, expect, it } from 'vitest';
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
} from '../../web/src/pages/editor/background_model';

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
      x: 50,
      y: 50,
      radius: 40,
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
