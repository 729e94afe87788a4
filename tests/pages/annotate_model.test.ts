// The Annotate panel's arithmetic by table.
import { describe, expect, it } from 'vitest';
import {
  annotateItems,
  hitsMark,
  keepsMark,
  markBox,
  movedMark,
  scaledMark,
  type Mark,
  type Measure,
} from '../../web/src/pages/editor/annotate_model';
import { HANDLES } from '../../web/src/pages/editor/handles';

const handle = (fx: number, fy: number) => HANDLES.find((h) => h.fx === fx && h.fy === fy)!;
const measure: Measure = (text, size) => ({ width: text.length * 10, ascent: size * 0.8, descent: size * 0.2 });

describe('annotate arithmetic', () => {
  it('sends a rect on 4000 × 3000 previewed at 1600 in picture pixels with one decimal', () => {
    const marks: Mark[] = [
      { kind: 'rect', x: 100, y: 100, w: 200, h: 100, color: '#ff4d24', stroke: 3 },
      { kind: 'arrow', x1: 1.01, y1: 2, x2: 3, y2: 4, color: '#2f5dff', stroke: 1 },
      { kind: 'pen', pts: [0.33, 0.66], color: '#141414', stroke: 2 },
      { kind: 'text', x: 5, y: 6, text: 'Hi', color: '#00a97f', size: 32 },
    ];
    expect(annotateItems(marks, 4000 / 1600)).toEqual([
      { kind: 'rect', x: 250, y: 250, w: 500, h: 250, color: '#ff4d24', stroke: 7.5 },
      { kind: 'arrow', x1: 2.5, y1: 5, x2: 7.5, y2: 10, color: '#2f5dff', stroke: 2.5 },
      { kind: 'pen', pts: [0.8, 1.7], color: '#141414', stroke: 5 },
      { kind: 'text', x: 12.5, y: 15, text: 'Hi', color: '#00a97f', size: 80 },
    ]);
  });

  it.each([
    ['an arrow of 2 screen px', { kind: 'arrow', x1: 0, y1: 0, x2: 2, y2: 0, color: '', stroke: 3 }, 1, false],
    ['an arrow of 4 screen px', { kind: 'arrow', x1: 0, y1: 0, x2: 2, y2: 0, color: '', stroke: 3 }, 2, true],
    ['a pen click', { kind: 'pen', pts: [5, 5], color: '', stroke: 3 }, 1, false],
    ['a pen stroke', { kind: 'pen', pts: [5, 5, 8, 8], color: '', stroke: 3 }, 1, true],
    ['a rect of 3 × 10', { kind: 'rect', x: 0, y: 0, w: 3, h: 10, color: '', stroke: 3 }, 1, false],
    ['a rect of −4 × −4', { kind: 'rect', x: 0, y: 0, w: -4, h: -4, color: '', stroke: 3 }, 1, true],
  ] as [string, Mark, number, boolean][])('keeps %s at scale %i: %s', (_, mark, A, kept) => {
    expect(keepsMark(mark, A)).toBe(kept);
  });

  it.each([
    [
      { kind: 'rect', x: 10, y: 10, w: -4, h: 20, color: '', stroke: 4 },
      { x: 1, y: 5, w: 8, h: 24 },
    ],
    [
      { kind: 'arrow', x1: 10, y1: 20, x2: 0, y2: 0, color: '', stroke: 2 },
      { x: -5, y: -5, w: 14, h: 24 },
    ],
    [
      { kind: 'pen', pts: [0, 0, 10, 4], color: '', stroke: 2 },
      { x: -4, y: -4, w: 18, h: 12 },
    ],
    [
      { kind: 'text', x: 10, y: 10, text: 'abc', color: '', size: 20 },
      { x: 7, y: 7, w: 36, h: 26 },
    ],
  ] as [Mark, object][])('selection box of %o', (mark, box) => {
    expect(markBox(mark, measure)).toEqual(box);
  });

  it('hit tests: inside or near a rect, near a shaft or a head, near a pen segment, inside text', () => {
    const rect: Mark = { kind: 'rect', x: 0, y: 0, w: 100, h: 50, color: '', stroke: 4 };
    expect(hitsMark(rect, { x: 50, y: 25 }, 0, measure)).toBe(true);
    expect(hitsMark(rect, { x: 108, y: 25 }, 5, measure)).toBe(false);
    expect(hitsMark(rect, { x: 106, y: 25 }, 5, measure)).toBe(true);
    const arrow: Mark = { kind: 'arrow', x1: 0, y1: 0, x2: 100, y2: 0, color: '', stroke: 2 };
    expect(hitsMark(arrow, { x: 50, y: 7 }, 6, measure)).toBe(true);
    expect(hitsMark(arrow, { x: 50, y: 8 }, 6, measure)).toBe(false);
    expect(hitsMark(arrow, { x: 85, y: 9 }, 2, measure)).toBe(true);
    const pen: Mark = { kind: 'pen', pts: [0, 0, 10, 0, 10, 10], color: '', stroke: 2 };
    expect(hitsMark(pen, { x: 13, y: 5 }, 2, measure)).toBe(true);
    expect(hitsMark(pen, { x: 5, y: 5 }, 2, measure)).toBe(false);
    const text: Mark = { kind: 'text', x: 10, y: 10, text: 'abc', color: '', size: 20 };
    expect(hitsMark(text, { x: 44, y: 34 }, 0, measure)).toBe(false);
    expect(hitsMark(text, { x: 42, y: 32 }, 0, measure)).toBe(true);
  });

  it('moves every coordinate and scales from box to box', () => {
    const pen: Mark = { kind: 'pen', pts: [0, 0, 10, 10], color: '', stroke: 2 };
    expect(movedMark(pen, 5, -5)).toMatchObject({ pts: [5, -5, 15, 5] });
    const B = { x: 0, y: 0, w: 10, h: 10 };
    const B2 = { x: 0, y: 0, w: 20, h: 40 };
    expect(scaledMark(pen, B, B2, handle(1, 1))).toMatchObject({ pts: [0, 0, 20, 40], stroke: 6 });
    const text: Mark = { kind: 'text', x: 3, y: 3, text: 'a', color: '', size: 300 };
    expect(scaledMark(text, B, B2, handle(1, 1))).toMatchObject({ x: 0, y: 0, size: 600 });
    expect(scaledMark(text, B, B2, handle(0.5, 1))).toMatchObject({ size: 600 });
    expect(scaledMark(text, B, { x: 0, y: 0, w: 0.1, h: 10 }, handle(1, 0.5))).toMatchObject({ size: 4 });
    expect(scaledMark(text, B, { x: 0, y: 0, w: 15, h: 10 }, handle(1, 0.5))).toMatchObject({ size: 450 });
  });
});
