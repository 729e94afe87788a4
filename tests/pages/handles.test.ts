// The selection handles the Redact and Annotate panels drag.
import { describe, expect, it } from 'vitest';
import { dragHandle, handleAt, HANDLES } from '../../web/src/pages/editor/handles';

const handle = (fx: number, fy: number) => HANDLES.find((h) => h.fx === fx && h.fy === fy)!;

describe('handles', () => {
  it('hit within the tolerance on both axes; a drag keeps the minimum side', () => {
    const box = { x: 10, y: 10, w: 100, h: 50 };
    expect(handleAt(box, { x: 116, y: 66 }, 7)?.cursor).toBe('nwse-resize');
    expect(handleAt(box, { x: 118, y: 60 }, 7)).toBeNull();
    expect(handleAt(box, { x: 60, y: 4 }, 7)?.cursor).toBe('ns-resize');
    expect(dragHandle(box, handle(0, 0.5), { x: 200, y: 0 }, 6)).toEqual({ x: 104, y: 10, w: 6, h: 50 });
    expect(dragHandle(box, handle(1, 1), { x: 150, y: 80 }, 6)).toEqual({ x: 10, y: 10, w: 140, h: 70 });
    expect(dragHandle(box, handle(0.5, 0), { x: 999, y: 70 }, 8)).toEqual({ x: 10, y: 52, w: 100, h: 8 });
  });
});
