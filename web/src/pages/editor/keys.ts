// The editor's keyboard: Space to pan, Ctrl with + - 0 to zoom, Ctrl+S to
// apply, Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) through the panel's history,
// Delete for the panel's selection and Escape out of the close question.
import { closeConfirm, pressApply } from './save';
import { fit, holdSpace, zoomIn, zoomOut, zoomShown } from './stage';

// What the keys reach of the open panel.
export interface KeyTargets {
  // Whether the panel keeps a history for Ctrl+Z and Ctrl+Y.
  hasHistory(): boolean;
  historyStep(step: 'undo' | 'redo'): void;
  deleteSelected(): void;
}

function inTextInput(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !['range', 'checkbox', 'radio', 'button'].includes(target.type);
}

const ZOOM_KEYS: Record<string, () => void> = { '=': zoomIn, '+': zoomIn, '-': zoomOut, '0': fit };

function onKeyDown(e: KeyboardEvent, targets: KeyTargets): void {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key;
  if (key === ' ' && !ctrl && !inTextInput(e.target)) {
    e.preventDefault();
    holdSpace(true);
    return;
  }
  if (ctrl) {
    const lower = key.toLowerCase();
    if (ZOOM_KEYS[key]) {
      if (!zoomShown()) return;
      e.preventDefault();
      ZOOM_KEYS[key]();
      return;
    }
    if (lower === 's') {
      e.preventDefault();
      pressApply();
      return;
    }
    if (lower === 'z' || lower === 'y') {
      // Only a panel with a history takes the keys; elsewhere a field keeps its own undo.
      if (!targets.hasHistory() || inTextInput(e.target)) return;
      e.preventDefault();
      targets.historyStep(lower === 'y' || e.shiftKey ? 'redo' : 'undo');
      return;
    }
    return;
  }
  if ((key === 'Delete' || key === 'Backspace') && !inTextInput(e.target)) {
    targets.deleteSelected();
    return;
  }
  if (key === 'Escape') closeConfirm();
}

function onKeyUp(e: KeyboardEvent): void {
  if (e.key === ' ') holdSpace(false);
}

export function startKeys(targets: KeyTargets): void {
  document.addEventListener('keydown', (e) => onKeyDown(e, targets));
  document.addEventListener('keyup', onKeyUp);
  // A Space let go outside the window still ends the pan.
  window.addEventListener('blur', () => holdSpace(false));
}
