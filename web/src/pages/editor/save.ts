// Saving and closing: the Apply button and the save it runs, and the close
// of a window with unsaved edits, which asks first.
import { element, ignore } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import type { Panel } from './panel';

// What the save needs of the opening it saves.
export interface SaveHost {
  panel(): Panel | null;
  // The number of the current opening: a save that ends after another opening changes nothing on the page.
  opening(): number;
  setInfo(text: string): void;
  // The page lets go of the saved picture.
  resetPage(): void;
  // The page lets go of the picture and the window hides.
  hideWindow(): void;
}

let host: SaveHost;
let ui: ReturnType<typeof lookUpSave>;

function lookUpSave() {
  return {
    apply: element<HTMLButtonElement>('apply'),
    confirm: element('confirm'),
    cancel: element<HTMLButtonElement>('cf-cancel'),
    discard: element<HTMLButtonElement>('cf-discard'),
    save: element<HTMLButtonElement>('cf-save'),
  };
}

const edits = {
  unsaved: false,
  saving: false,
  // The Apply label to restore when the running save ends.
  applyLabel: '',
};

export function markUnsaved(unsaved: boolean): void {
  edits.unsaved = unsaved;
}

export function isSaving(): boolean {
  return edits.saving;
}

// A new opening: its edits start clean, and a save still running for the last one no longer holds the button.
export function startEdits(): void {
  edits.unsaved = false;
  edits.saving = false;
}

export function resetApplyButton(): void {
  ui.apply.disabled = false;
  ui.apply.textContent = t('ed.apply');
}

export function setApplyLabel(key: string): void {
  if (!edits.saving) ui.apply.textContent = t(key);
  else edits.applyLabel = t(key);
}

export function setApplyEnabled(enabled: boolean): void {
  if (!edits.saving) ui.apply.disabled = !enabled;
}

// As a click: a disabled button saves nothing.
export function pressApply(): void {
  ui.apply.click();
}

function saveFailureText(reason: unknown): string {
  const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
  return /[.!]$/.test(text) ? text : t('ed.err.save', { msg: text });
}

export function runSave(): Promise<boolean> {
  const panel = host.panel();
  if (edits.saving || !panel) return Promise.resolve(false);
  const opening = host.opening();
  edits.saving = true;
  ui.apply.disabled = true;
  edits.applyLabel = ui.apply.textContent ?? '';
  ui.apply.textContent = t('ed.saving');
  let saved: Promise<unknown>;
  try {
    saved = Promise.resolve(panel.apply());
  } catch (reason) {
    saved = Promise.reject(reason);
  }
  return saved.then(
    () => {
      finishSave(opening);
      if (opening !== host.opening()) return true;
      edits.unsaved = false;
      host.resetPage();
      return true;
    },
    (reason) => {
      finishSave(opening);
      if (opening === host.opening()) host.setInfo(saveFailureText(reason));
      return false;
    },
  );
}

function finishSave(opening: number): void {
  if (opening !== host.opening()) return;
  edits.saving = false;
  ui.apply.disabled = false;
  ui.apply.textContent = edits.applyLabel;
}

export function closeConfirm(): void {
  ui.confirm.hidden = true;
}

// The window's close button (cv:editor-close).
export function requestClose(): void {
  if (edits.saving) return;
  if (!edits.unsaved) {
    host.hideWindow();
    return;
  }
  ui.confirm.hidden = false;
  ui.save.focus();
}

export function startSave(saveHost: SaveHost): void {
  host = saveHost;
  ui = lookUpSave();
  ui.apply.addEventListener('click', () => {
    runSave().catch(ignore);
  });
  ui.cancel.addEventListener('click', closeConfirm);
  ui.discard.addEventListener('click', () => {
    closeConfirm();
    edits.unsaved = false;
    host.hideWindow();
  });
  ui.save.addEventListener('click', () => {
    closeConfirm();
    runSave().catch(ignore);
  });
}
