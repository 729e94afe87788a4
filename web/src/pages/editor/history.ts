// Undo and redo for the panels that edit a list of objects: every change
// first stores a copy of the whole list; the oldest copies fall away.
export const HISTORY_LIMIT = 100;

const copyOf = <T>(list: readonly T[]): T[] => JSON.parse(JSON.stringify(list)) as T[];

export class ListHistory<T> {
  private undoStack: T[][] = [];
  private redoStack: T[][] = [];

  // Called before a change to `list`.
  push(list: readonly T[]): void {
    this.undoStack.push(copyOf(list));
    if (this.undoStack.length > HISTORY_LIMIT) this.undoStack.shift();
    this.redoStack = [];
  }

  // The list to show instead of `current`, or null when there is nothing to undo.
  undo(current: readonly T[]): T[] | null {
    const previous = this.undoStack.pop();
    if (!previous) return null;
    this.redoStack.push(copyOf(current));
    return previous;
  }

  redo(current: readonly T[]): T[] | null {
    const next = this.redoStack.pop();
    if (!next) return null;
    this.undoStack.push(copyOf(current));
    return next;
  }

  counts(): { undo: number; redo: number } {
    return { undo: this.undoStack.length, redo: this.redoStack.length };
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }
}
