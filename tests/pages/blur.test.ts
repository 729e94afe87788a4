// The script blur of the Redact and Add background panels.
import { describe, expect, it } from 'vitest';
import { blurPixels, boxSizes, reduction, saturatePixels } from '../../web/src/pages/editor/blur';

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
      const on = ((i % w) >> 1) % 2 === (Math.floor(i / w) >> 1) % 2 ? 255 : 0;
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
