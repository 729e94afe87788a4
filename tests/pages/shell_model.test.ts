// The stage's fit, pan and zoom by table.
import { describe, expect, it } from 'vitest';
import { clampPan, fitScale, panForZoom, viewBox, wheelFactor } from '../../web/src/pages/editor/shell_model';

describe('stage', () => {
  it('fits inside the stage margin and never above 1', () => {
    expect(fitScale(848, 648, 1600, 1200)).toBeCloseTo(0.5, 12);
    expect(fitScale(2000, 2000, 100, 100)).toBe(1);
    expect(fitScale(0, 0, 100, 100)).toBe(1);
  });

  it('clamps the pan to half the overflow plus 24', () => {
    expect(clampPan({ px: 500, py: -500 }, 1000, 500, 1, 800, 600)).toEqual({ px: 124, py: -0 });
  });

  it('keeps the point under the pointer while zooming', () => {
    const pan = panForZoom({ px: 0, py: 0 }, 1000, 800, 0.5, 1, 800, 600, 100, 100);
    const before = viewBox({ px: 0, py: 0 }, 1000, 800, 0.5, 800, 600);
    const after = viewBox(pan, 1000, 800, 1, 800, 600);
    expect((100 - after.left) / 1).toBeCloseTo((100 - before.left) / 0.5, 9);
    expect((100 - after.top) / 1).toBeCloseTo((100 - before.top) / 0.5, 9);
  });

  it('zooms the wheel by exp(−deltaY × 0.0015)', () => {
    expect(wheelFactor(-100)).toBeCloseTo(Math.exp(0.15), 12);
    expect(wheelFactor(0)).toBe(1);
  });
});
