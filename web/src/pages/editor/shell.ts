// The editor shell: opening a tool on a picture, the panel it builds and
// what the panel is offered, the history bar, theme and language. The stage
// (stage.ts), the save and close (save.ts) and the keys (keys.ts) are the
// shell's parts; the panels (panel.ts) fill the side panel and draw on the stage.
import { element, ignore, invoke, listen } from '../../shared/bridge';
import { onLanguageChange, t } from '../../shared/i18n';
import { startKeys } from './keys';
import { forgetAllPanels, panelFor, type EditorShell, type Panel, type UndoProvider } from './panel';
import { decodePicture, releasePicture } from './picture';
import {
  closeConfirm,
  isSaving,
  markUnsaved,
  requestClose,
  resetApplyButton,
  setApplyEnabled,
  setApplyLabel,
  startEdits,
  startSave,
} from './save';
import {
  clearStage,
  displayScale,
  drawPicture,
  enablePan,
  enableZoom,
  fit,
  fitScaleNow,
  on,
  refit,
  releaseCanvases,
  setHint,
  setWorkingSize,
  showOverlay,
  stageParts,
  startStage,
  workingSize,
  zoomLevel,
  zoomTo,
} from './stage';

interface EditorImage {
  png: string;
  w: number;
  h: number;
  alpha?: boolean;
}

interface OpenTool {
  tool?: unknown;
  id?: unknown;
}

// The picture open in the editor and the tool it was opened with.
const opening = {
  // Counts the openings: an answer that comes for an earlier one is dropped.
  number: 0,
  tool: '',
  id: 0,
  source: { w: 0, h: 0, alpha: false },
  preview: null as HTMLImageElement | null,
  // Set while the panel is built again after a language change: it keeps its values, the stage its zoom and pan.
  rebuilding: false,
};

// The panel built for the opening, and its history when it keeps one.
const wiring = {
  panel: null as Panel | null,
  undo: null as UndoProvider | null,
};

let ui: ReturnType<typeof lookUpElements>;

function lookUpElements() {
  return {
    title: element('title'),
    fileLine: element('fname'),
    historyBar: element('histbar'),
    undo: element<HTMLButtonElement>('eundo'),
    redo: element<HTMLButtonElement>('eredo'),
    controls: element('controls'),
    info: element('info'),
    reset: element<HTMLButtonElement>('reset'),
  };
}

function failureText(reason: unknown): string {
  const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : '';
  return text || t('ed.err.load');
}

// ---------------------------------------------------------------------------
// History bar.

function refreshHistory(): void {
  const undo = wiring.undo;
  ui.historyBar.hidden = !undo;
  const counts = undo ? undo.counts() : { undo: 0, redo: 0 };
  ui.undo.disabled = counts.undo <= 0;
  ui.redo.disabled = counts.redo <= 0;
}

function historyStep(step: 'undo' | 'redo'): void {
  const undo = wiring.undo;
  if (!undo) return;
  const counts = undo.counts();
  if ((step === 'undo' ? counts.undo : counts.redo) <= 0) return;
  undo[step]();
  refreshHistory();
}

// ---------------------------------------------------------------------------
// Opening.

// The page lets go of the picture and of every panel control and stage
// handler that still holds it.
function resetPage(): void {
  releasePicture(opening.preview);
  opening.preview = null;
  wiring.panel = null;
  wiring.undo = null;
  forgetAllPanels();
  refreshHistory();
  clearPanel();
  releaseCanvases();
}

function clearPanel(): void {
  clearStage();
  ui.controls.replaceChildren();
}

function hideWindow(): void {
  resetPage();
  // Answers still on their way for this picture are dropped.
  opening.number += 1;
  invoke('editor_hide').catch(ignore);
}

function sizeLine(): string {
  const { w, h, alpha } = opening.source;
  return alpha ? `${w} × ${h} · ${t('ed.transparent')}` : `${w} × ${h}`;
}

function openTool(payload: OpenTool | null): void {
  resetPage();
  opening.number += 1;
  const number = opening.number;
  opening.tool = typeof payload?.tool === 'string' ? payload.tool : '';
  opening.id = typeof payload?.id === 'number' ? payload.id : 0;
  startEdits();
  clearPanel();
  // A text field an annotation panel left open goes with the old picture.
  document.querySelectorAll('.ed-ann-field').forEach((field) => field.remove());
  closeConfirm();
  ui.info.textContent = '';
  ui.fileLine.textContent = '';

  const id = opening.id;
  const current = () => number === opening.number;
  invoke<EditorImage>('editor_load', { id })
    .then(async (image) => {
      if (!current()) return;
      opening.source = { w: Number(image.w), h: Number(image.h), alpha: false };
      // The program answers the flag with the preview; asked apart only when it did not.
      const alpha = typeof image.alpha === 'boolean' ? image.alpha : await invoke<boolean>('editor_has_alpha', { id });
      if (!current()) return;
      opening.source = { ...opening.source, alpha: alpha === true };
      const picture = await decodePicture(image.png);
      if (!current()) return;
      opening.preview = picture;
      ui.fileLine.textContent = sizeLine();
      buildPanel();
    })
    .catch((reason) => {
      if (current()) ui.info.textContent = failureText(reason);
    });
}

function buildPanel(): void {
  const number = opening.number;
  ui.title.textContent = t(panelFor(opening.tool) ? `ed.t.${opening.tool}` : 'ed.t.edit');
  if (!isSaving()) {
    resetApplyButton();
    ui.info.textContent = '';
  }
  showOverlay(opening.tool === 'annotate');
  requestAnimationFrame(() => {
    if (number !== opening.number || !opening.preview) return;
    clearPanel();
    showOverlay(opening.tool === 'annotate');
    const definition = panelFor(opening.tool);
    wiring.panel = definition ? definition.build(shellFor(number)) : null;
    opening.rebuilding = false;
    refreshHistory();
  });
}

function shellFor(number: number): EditorShell {
  const current = () => number === opening.number;
  return {
    id: opening.id,
    source: { ...opening.source },
    preview: opening.preview as HTMLImageElement,
    fresh: !opening.rebuilding,
    ...stageParts(),
    controls: ui.controls,
    workingSize,
    fitScale: fitScaleNow,
    zoom: zoomLevel,
    displayScale,
    setWorkingSize,
    drawPreview: () => drawPicture(opening.preview),
    zoomTo,
    fit,
    enableZoom,
    enablePan,
    setHint,
    setApplyLabel,
    setApplyEnabled: (enabled) => {
      if (current()) setApplyEnabled(enabled);
    },
    setInfo: (text) => {
      if (current()) ui.info.textContent = text;
    },
    markDirty: () => {
      if (current()) markUnsaved(true);
    },
    clearDirty: () => {
      if (current()) markUnsaved(false);
    },
    on: on as EditorShell['on'],
    setUndo: (provider) => {
      wiring.undo = provider;
      refreshHistory();
    },
    refreshHistory,
    current,
  };
}

// ---------------------------------------------------------------------------
// Theme, language and start.

function setTheme(theme: unknown): void {
  document.documentElement.setAttribute('data-theme', theme === 'deck' ? 'deck' : 'classic');
}

function onLanguage(): void {
  if (!opening.tool || !opening.preview) return;
  opening.rebuilding = true;
  buildPanel();
  ui.fileLine.textContent = sizeLine();
  document.querySelectorAll<HTMLInputElement>('.ed-ann-field').forEach((field) => {
    field.placeholder = t('ed.ann.ph');
    field.setAttribute('aria-label', t('ed.ann.label'));
  });
}

function onWindowResize(): void {
  if (!opening.preview) return;
  refit();
  wiring.panel?.redraw?.();
}

export function startShell(): void {
  ui = lookUpElements();
  startStage({ afterLayout: () => wiring.panel?.layout?.(), keepsView: () => opening.rebuilding });
  startSave({
    panel: () => wiring.panel,
    opening: () => opening.number,
    setInfo: (text) => {
      ui.info.textContent = text;
    },
    resetPage,
    hideWindow,
  });
  startKeys({
    hasHistory: () => wiring.undo !== null,
    historyStep,
    deleteSelected: () => wiring.panel?.deleteSelected?.(),
  });
  ui.reset.addEventListener('click', () => {
    wiring.panel?.reset();
  });
  ui.undo.addEventListener('click', () => historyStep('undo'));
  ui.redo.addEventListener('click', () => historyStep('redo'));
  window.addEventListener('resize', onWindowResize);
  onLanguageChange(onLanguage);

  invoke<{ theme?: unknown }>('get_state').then((s) => setTheme(s?.theme), ignore);
  listen<unknown>('cv:theme', (e) => setTheme(e.payload)).catch(ignore);
  listen<OpenTool | null>('cv:open-tool', (e) => openTool(e.payload)).catch(ignore);
  listen('cv:editor-close', requestClose).catch(ignore);
}
