// The Compress panel's info line by table.
import { describe, expect, it } from 'vitest';
import { estimateLine } from '../../web/src/pages/editor/compress_model';

const EN: Record<string, string> = {
  'ed.comp.smaller': '{pct}% smaller',
  'ed.comp.smaller1': '<1% smaller',
  'ed.comp.optimal': 'Already as small as it gets',
};
const translate = (key: string, params?: Record<string, unknown>) =>
  EN[key].replace(/\{(\w+)\}/g, (_, name: string) => String(params?.[name]));

describe('compress info line', () => {
  it.each([
    [{ size: 600_000, orig: 2_500_000, smaller: true, ext: 'jpg' }, '2.38 MB → ~586 KB JPG · 76% smaller', true],
    [{ size: 2_490_000, orig: 2_500_000, smaller: true, ext: 'webp' }, '2.38 MB → ~2.37 MB WEBP · <1% smaller', true],
    [{ size: 100, orig: 400, smaller: true, ext: 'jpg' }, '1 KB → ~1 KB JPG · 75% smaller', true],
    [{ size: 5, orig: 0, smaller: true, ext: 'jpg' }, '1 KB → ~1 KB JPG · <1% smaller', true],
    [{ size: 3_000_000, orig: 2_500_000, smaller: false, ext: 'jpg' }, 'Already as small as it gets', false],
  ])('%j', (est, text, enabled) => {
    expect(estimateLine(est, translate)).toEqual({ text, applyEnabled: enabled });
  });
});
