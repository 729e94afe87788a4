// The Adjust panel's colour matrix by table, and on pixels.
import { describe, expect, it } from 'vitest';
import { adjustMatrixText, applyAdjustToPixels } from '../../web/src/pages/editor/adjust_model';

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
