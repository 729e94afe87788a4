// The undo history of the Redact and Annotate panels.
import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, ListHistory } from '../../web/src/pages/editor/history';

describe('history', () => {
  it('holds at most 100 copies; a change clears redo; undo and redo swap the lists', () => {
    const history = new ListHistory<number>();
    let list: number[] = [];
    for (let i = 0; i < 101; i++) {
      history.push(list);
      list = [...list, i];
    }
    expect(history.counts()).toEqual({ undo: HISTORY_LIMIT, redo: 0 });
    let undone = 0;
    for (let step = history.undo(list); step; step = history.undo(list)) {
      list = step;
      undone++;
    }
    expect(undone).toBe(100);
    expect(list).toEqual([0]);
    list = history.redo(list)!;
    expect(list).toEqual([0, 1]);
    history.push(list);
    expect(history.counts().redo).toBe(0);
  });

  it('keeps copies, not the objects that change later', () => {
    const history = new ListHistory<{ x: number }>();
    const list = [{ x: 1 }];
    history.push(list);
    list[0].x = 2;
    expect(history.undo(list)).toEqual([{ x: 1 }]);
  });
});
