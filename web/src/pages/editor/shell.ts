// The editor shell: opening a tool on a picture, the zoomable and pannable
// stage, the full-picture fetch, the save runner, closing with unsaved
// edits, the keyboard, the history bar, theme and language. The panels
// (panel.ts) fill the side panel and draw on the stage.
import { element, ignore, invoke, listen, takeRawBytes } from '../../shared/bridge';
import { onLanguageChange, t } from '../../shared/i18n';
import { clampPan, clampZoom, fitScale, panForZoom, viewBox, wheelFactor, ZOOM_STEP } from './shell_model';
import { forgetAllPanels, panelFor, type EditorShell, type Panel, type UndoProvider } from './panel';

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

const state = {
  tool: '',
  id: 0,
  opening: 0,
  source: { w: 0, h: 0, alpha: false },
  preview: null as HTMLImageElement | null,
  dirty: false,
  saving: false,
  q: 1,
  Y: 1,
  f: 1,
  z: 1,
  px: 0,
  py: 0,
  rebuilding: false,
  panel: null as Panel | null,
  handlers: new AbortController(),
  undo: null as UndoProvider | null,
  space: false,
  panning: null as { pointer: number; x: number; y: number; px: number; py: number } | null,
};

let ui: ReturnType<typeof lookUpElements>;

function lookUpElements() {
  return {
    title: element('title'),
    fname: element('fname'),
    histbar: element('histbar'),
    undo: element<HTMLButtonElement>('eundo'),
    redo: element<HTMLButtonElement>('eredo'),
    zoombar: element('zoombar'),
    zout: element<HTMLButtonElement>('zout'),
    zpct: element<HTMLButtonElement>('zpct'),
    zin: element<HTMLButtonElement>('zin'),
    stage: element('stage'),
    view: element('view'),
    cv: element<HTMLCanvasElement>('cv'),
    ov: element<HTMLCanvasElement>('ov'),
    cropbox: element('cropbox'),
    hint: element('hint'),
    controls: element('controls'),
    info: element('info'),
    reset: element<HTMLButtonElement>('reset'),
    apply: element<HTMLButtonElement>('apply'),
    confirm: element('confirm'),
    cfCancel: element<HTMLButtonElement>('cf-cancel'),
    cfDiscard: element<HTMLButtonElement>('cf-discard'),
    cfSave: element<HTMLButtonElement>('cf-save'),
  };
}

// ---------------------------------------------------------------------------
// Pictures.

// WebKitGTK refuses to decode a data URL of a full-size picture (an 8192 x
// 5464 PNG is 112 M characters; 30 M still decode), so large pictures go in
// as a Blob.
const LARGEST_DATA_URL = 16 * 1024 * 1024;

// The preview of a JPEG comes as a JPEG, every other picture as a PNG.
function pictureType(b64: string): string {
  return b64.startsWith('/9j/') ? 'image/jpeg' : 'image/png';
}

// A picture that came out of band still has its bytes: they go in as they are.
function pictureUrl(png: string): { url: string; release: () => void } {
  const type = pictureType(png);
  const handed = takeRawBytes(png);
  if (!handed && png.length <= LARGEST_DATA_URL) return { url: `data:${type};base64,${png}`, release: () => {} };
  let blob = handed?.slice(0, handed.size, type);
  if (!blob) {
    const raw = atob(png);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    blob = new Blob([bytes], { type });
  }
  const url = URL.createObjectURL(blob);
  return { url, release: () => URL.revokeObjectURL(url) };
}

export function decodePicture(png: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    let source: { url: string; release: () => void };
    try {
      source = pictureUrl(png);
    } catch {
      reject(t('ed.err.load'));
      return;
    }
    img.onload = () => {
      source.release();
      resolve(img);
    };
    img.onerror = () => {
      source.release();
      reject(t('ed.err.load'));
    };
    img.src = source.url;
  });
}

function failureText(reason: unknown): string {
  const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : '';
  return text || t('ed.err.load');
}

function sizeCanvas(canvas: HTMLCanvasElement, w: number, h: number): void {
  // Assigning a size clears the canvas even when it is unchanged.
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
}

// ---------------------------------------------------------------------------
// Stage.

function stageSize(): { w: number; h: number } {
  return { w: ui.stage.clientWidth, h: ui.stage.clientHeight };
}

function displayScale(): number {
  return state.f * state.z;
}

function layout(): void {
  const { w: sw, h: sh } = stageSize();
  const A = displayScale();
  const pan = clampPan({ px: state.px, py: state.py }, state.q, state.Y, A, sw, sh);
  state.px = pan.px;
  state.py = pan.py;
  const box = viewBox(pan, state.q, state.Y, A, sw, sh);
  const view = ui.view.style;
  view.left = `${box.left}px`;
  view.top = `${box.top}px`;
  view.width = `${box.width}px`;
  view.height = `${box.height}px`;
  for (const canvas of [ui.cv, ui.ov]) {
    canvas.style.width = `${box.width}px`;
    canvas.style.height = `${box.height}px`;
  }
  ui.view.classList.toggle('pixelated', A > 2);
  ui.zpct.textContent = `${Math.round(state.z * 100)}%`;
  ui.stage.style.setProperty('--iz', String(1 / Math.max(state.z, 1)));
  state.panel?.layout?.();
}

function setWorkingSize(w: number, h: number): void {
  state.q = Math.max(1, Math.round(w));
  state.Y = Math.max(1, Math.round(h));
  sizeCanvas(ui.cv, state.q, state.Y);
  sizeCanvas(ui.ov, state.q, state.Y);
  const { w: sw, h: sh } = stageSize();
  state.f = fitScale(sw, sh, state.q, state.Y);
  if (!state.rebuilding) {
    state.z = 1;
    state.px = 0;
    state.py = 0;
  }
  layout();
}

function drawPreview(): void {
  const g = ui.cv.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, state.q, state.Y);
  if (state.preview) g.drawImage(state.preview, 0, 0, state.q, state.Y);
}

function zoomTo(z: number, cx?: number, cy?: number): void {
  const { w: sw, h: sh } = stageSize();
  const next = clampZoom(z);
  const from = { px: state.px, py: state.py };
  const pan = panForZoom(from, state.q, state.Y, displayScale(), state.f * next, sw, sh, cx ?? sw / 2, cy ?? sh / 2);
  state.z = next;
  state.px = pan.px;
  state.py = pan.py;
  layout();
}

function fit(): void {
  state.z = 1;
  state.px = 0;
  state.py = 0;
  layout();
}

function on(target: EventTarget, type: string, handler: (e: never) => void, options?: AddEventListenerOptions): void {
  target.addEventListener(type, handler as EventListener, { ...options, signal: state.handlers.signal });
}

function enableZoom(): void {
  ui.zoombar.hidden = false;
  on(ui.stage, 'wheel', (e: WheelEvent) => {
    e.preventDefault();
    const r = ui.stage.getBoundingClientRect();
    zoomTo(state.z * wheelFactor(e.deltaY), e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
}

function enablePan(allowed: (target: EventTarget | null) => boolean): void {
  on(ui.stage, 'pointerdown', (e: PointerEvent) => {
    const starts = e.button === 1 || state.space || (e.button === 0 && allowed(e.target) && state.z > 1);
    if (!starts) return;
    e.preventDefault();
    state.panning = { pointer: e.pointerId, x: e.clientX, y: e.clientY, px: state.px, py: state.py };
    ui.stage.classList.add('panning');
    ui.stage.setPointerCapture?.(e.pointerId);
  });
  on(ui.stage, 'pointermove', (e: PointerEvent) => {
    const pan = state.panning;
    if (!pan || pan.pointer !== e.pointerId) return;
    state.px = pan.px + (e.clientX - pan.x);
    state.py = pan.py + (e.clientY - pan.y);
    layout();
  });
  const end = (e: PointerEvent) => {
    if (!state.panning || state.panning.pointer !== e.pointerId) return;
    state.panning = null;
    ui.stage.classList.remove('panning');
  };
  on(ui.stage, 'pointerup', end);
  on(ui.stage, 'pointercancel', end);
}

function onWindowResize(): void {
  if (!state.preview) return;
  const zoom = state.z;
  const { w: sw, h: sh } = stageSize();
  state.f = fitScale(sw, sh, state.q, state.Y);
  state.z = zoom;
  state.px = 0;
  state.py = 0;
  layout();
  state.panel?.redraw?.();
}

// ---------------------------------------------------------------------------
// History bar.

function refreshHistory(): void {
  const undo = state.undo;
  ui.histbar.hidden = !undo;
  const counts = undo ? undo.counts() : { undo: 0, redo: 0 };
  ui.undo.disabled = counts.undo <= 0;
  ui.redo.disabled = counts.redo <= 0;
}

function historyStep(step: 'undo' | 'redo'): void {
  const undo = state.undo;
  if (!undo) return;
  const counts = undo.counts();
  if ((step === 'undo' ? counts.undo : counts.redo) <= 0) return;
  undo[step]();
  refreshHistory();
}

// ---------------------------------------------------------------------------
// Opening.

// Without its source a picture lets go of its decoded pixels now, not at
// some later garbage collection.
function releasePicture(picture: HTMLImageElement | null): void {
  if (!picture) return;
  picture.onload = null;
  picture.onerror = null;
  picture.removeAttribute('src');
}

// The page lets go of the picture and of every panel control and stage
// handler that still holds it.
function resetPage(): void {
  releasePicture(state.preview);
  state.preview = null;
  state.panel = null;
  state.undo = null;
  forgetAllPanels();
  refreshHistory();
  clearStage();
  sizeCanvas(ui.cv, 1, 1);
  sizeCanvas(ui.ov, 1, 1);
}

function clearStage(): void {
  state.handlers.abort();
  state.handlers = new AbortController();
  state.panning = null;
  ui.stage.classList.remove('panning');
  ui.cropbox.hidden = true;
  ui.zoombar.hidden = true;
  ui.hint.textContent = '';
  ui.ov.hidden = true;
  ui.cv.style.filter = '';
  ui.controls.replaceChildren();
}

function sizeLine(): string {
  const { w, h, alpha } = state.source;
  return alpha ? `${w} × ${h} · ${t('ed.transparent')}` : `${w} × ${h}`;
}

function openTool(payload: OpenTool | null): void {
  resetPage();
  state.opening += 1;
  const opening = state.opening;
  state.tool = typeof payload?.tool === 'string' ? payload.tool : '';
  state.id = typeof payload?.id === 'number' ? payload.id : 0;
  state.dirty = false;
  state.saving = false;
  clearStage();
  // A text field an annotation panel left open goes with the old picture.
  document.querySelectorAll('.ed-ann-field').forEach((field) => field.remove());
  ui.confirm.hidden = true;
  ui.info.textContent = '';
  ui.fname.textContent = '';

  const id = state.id;
  const current = () => opening === state.opening;
  invoke<EditorImage>('editor_load', { id })
    .then(async (image) => {
      if (!current()) return;
      state.source = { w: Number(image.w), h: Number(image.h), alpha: false };
      // The program answers the flag with the preview; asked apart only when it did not.
      const alpha = typeof image.alpha === 'boolean' ? image.alpha : await invoke<boolean>('editor_has_alpha', { id });
      if (!current()) return;
      state.source = { ...state.source, alpha: alpha === true };
      const picture = await decodePicture(image.png);
      if (!current()) return;
      state.preview = picture;
      ui.fname.textContent = sizeLine();
      buildPanel();
    })
    .catch((reason) => {
      if (current()) ui.info.textContent = failureText(reason);
    });
}

function buildPanel(): void {
  const opening = state.opening;
  ui.title.textContent = t(panelFor(state.tool) ? `ed.t.${state.tool}` : 'ed.t.edit');
  if (!state.saving) {
    ui.apply.disabled = false;
    ui.apply.textContent = t('ed.apply');
    ui.info.textContent = '';
  }
  ui.ov.hidden = state.tool !== 'annotate';
  requestAnimationFrame(() => {
    if (opening !== state.opening || !state.preview) return;
    clearStage();
    ui.ov.hidden = state.tool !== 'annotate';
    const definition = panelFor(state.tool);
    state.panel = definition ? definition.build(shellFor(opening)) : null;
    state.rebuilding = false;
    refreshHistory();
  });
}

function shellFor(opening: number): EditorShell {
  const preview = state.preview as HTMLImageElement;
  const id = state.id;
  const fresh = !state.rebuilding;
  const source = { ...state.source };
  return {
    id,
    source,
    preview,
    fresh,
    canvas: ui.cv,
    overlay: ui.ov,
    controls: ui.controls,
    stage: ui.stage,
    view: ui.view,
    cropbox: ui.cropbox,
    workingSize: () => ({ q: state.q, Y: state.Y }),
    fitScale: () => state.f,
    zoom: () => state.z,
    displayScale,
    setWorkingSize,
    drawPreview,
    zoomTo,
    fit,
    enableZoom,
    enablePan,
    setHint: (key) => {
      ui.hint.textContent = key ? t(key) : '';
    },
    setApplyLabel: (key) => {
      if (!state.saving) ui.apply.textContent = t(key);
      else savedLabel = t(key);
    },
    setApplyEnabled: (enabled) => {
      if (opening === state.opening && !state.saving) ui.apply.disabled = !enabled;
    },
    setInfo: (text) => {
      if (opening === state.opening) ui.info.textContent = text;
    },
    markDirty: () => {
      if (opening === state.opening) state.dirty = true;
    },
    clearDirty: () => {
      if (opening === state.opening) state.dirty = false;
    },
    on: on as EditorShell['on'],
    setUndo: (provider) => {
      state.undo = provider;
      refreshHistory();
    },
    refreshHistory,
    current: () => opening === state.opening,
  };
}

// ---------------------------------------------------------------------------
// Saving and closing.

let savedLabel = '';

function saveFailureText(reason: unknown): string {
  const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
  return /[.!]$/.test(text) ? text : t('ed.err.save', { msg: text });
}

export function runSave(): Promise<boolean> {
  const panel = state.panel;
  if (state.saving || !panel) return Promise.resolve(false);
  const opening = state.opening;
  state.saving = true;
  ui.apply.disabled = true;
  savedLabel = ui.apply.textContent ?? '';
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
      if (opening !== state.opening) return true;
      state.dirty = false;
      resetPage();
      return true;
    },
    (reason) => {
      finishSave(opening);
      if (opening === state.opening) ui.info.textContent = saveFailureText(reason);
      return false;
    },
  );
}

function finishSave(opening: number): void {
  if (opening !== state.opening) return;
  state.saving = false;
  ui.apply.disabled = false;
  ui.apply.textContent = savedLabel;
}

function hideWindow(): void {
  resetPage();
  // Answers still on their way for this picture are dropped.
  state.opening += 1;
  invoke('editor_hide').catch(ignore);
}

function onCloseRequest(): void {
  if (state.saving) return;
  if (!state.dirty) {
    hideWindow();
    return;
  }
  ui.confirm.hidden = false;
  ui.cfSave.focus();
}

function wireConfirm(): void {
  ui.cfCancel.addEventListener('click', () => {
    ui.confirm.hidden = true;
  });
  ui.cfDiscard.addEventListener('click', () => {
    ui.confirm.hidden = true;
    state.dirty = false;
    hideWindow();
  });
  ui.cfSave.addEventListener('click', () => {
    ui.confirm.hidden = true;
    runSave().catch(ignore);
  });
}

// ---------------------------------------------------------------------------
// Keyboard.

function inTextInput(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !['range', 'checkbox', 'radio', 'button'].includes(target.type);
}

function onKeyDown(e: KeyboardEvent): void {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key;
  if (key === ' ' && !ctrl && !inTextInput(e.target)) {
    e.preventDefault();
    state.space = true;
    ui.stage.classList.add('can-pan');
    return;
  }
  if (ctrl) {
    const lower = key.toLowerCase();
    const zoomKeys: Record<string, () => void> = {
      '=': () => zoomTo(state.z * ZOOM_STEP),
      '+': () => zoomTo(state.z * ZOOM_STEP),
      '-': () => zoomTo(state.z / ZOOM_STEP),
      '0': fit,
    };
    if (zoomKeys[key]) {
      if (ui.zoombar.hidden) return;
      e.preventDefault();
      zoomKeys[key]();
      return;
    }
    if (lower === 's') {
      e.preventDefault();
      ui.apply.click();
      return;
    }
    if (lower === 'z' || lower === 'y') {
      // Only a panel with a history takes the keys; elsewhere a field keeps its own undo.
      if (!state.undo || inTextInput(e.target)) return;
      e.preventDefault();
      historyStep(lower === 'y' || e.shiftKey ? 'redo' : 'undo');
      return;
    }
    return;
  }
  if ((key === 'Delete' || key === 'Backspace') && !inTextInput(e.target)) {
    state.panel?.deleteSelected?.();
    return;
  }
  if (key === 'Escape' && !ui.confirm.hidden) ui.confirm.hidden = true;
}

function onKeyUp(e: KeyboardEvent): void {
  if (e.key !== ' ') return;
  state.space = false;
  ui.stage.classList.remove('can-pan');
}

// ---------------------------------------------------------------------------
// Start.

function setTheme(theme: unknown): void {
  document.documentElement.setAttribute('data-theme', theme === 'deck' ? 'deck' : 'classic');
}

function onLanguage(): void {
  if (!state.tool || !state.preview) return;
  state.rebuilding = true;
  buildPanel();
  ui.fname.textContent = sizeLine();
  document.querySelectorAll<HTMLInputElement>('.ed-ann-field').forEach((field) => {
    field.placeholder = t('ed.ann.ph');
    field.setAttribute('aria-label', t('ed.ann.label'));
  });
}

export function startShell(): void {
  ui = lookUpElements();
  // The stage draws on the CPU (a context keeps the options it was first
  // asked with). Accelerated, on the software GL of a display without a GPU,
  // its last picture and the preview drawn on it stayed in the web process's
  // texture cache after the window hid: some 15 MiB for a 1600-pixel preview.
  for (const canvas of [ui.cv, ui.ov]) canvas.getContext('2d', { willReadFrequently: true });
  ui.apply.addEventListener('click', () => {
    runSave().catch(ignore);
  });
  ui.reset.addEventListener('click', () => {
    state.panel?.reset();
  });
  ui.zin.addEventListener('click', () => zoomTo(state.z * ZOOM_STEP));
  ui.zout.addEventListener('click', () => zoomTo(state.z / ZOOM_STEP));
  ui.zpct.addEventListener('click', fit);
  ui.undo.addEventListener('click', () => historyStep('undo'));
  ui.redo.addEventListener('click', () => historyStep('redo'));
  wireConfirm();
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', () => onKeyUp(new KeyboardEvent('keyup', { key: ' ' })));
  window.addEventListener('resize', onWindowResize);
  onLanguageChange(onLanguage);

  invoke<{ theme?: unknown }>('get_state').then((s) => setTheme(s?.theme), ignore);
  listen<unknown>('cv:theme', (e) => setTheme(e.payload)).catch(ignore);
  listen<OpenTool | null>('cv:open-tool', (e) => openTool(e.payload)).catch(ignore);
  listen('cv:editor-close', onCloseRequest).catch(ignore);
}
