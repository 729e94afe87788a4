// The editor's stage: the two canvases at the working size, fitted to the
// stage and zoomed and panned over it, the crop box and the hint. The
// arithmetic is shell_model's; this module keeps the view and the DOM.
import { element } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import { clampPan, clampZoom, fitScale, panForZoom, viewBox, wheelFactor, ZOOM_STEP } from './shell_model';

let parts: ReturnType<typeof lookUpStage>;

function lookUpStage() {
  return {
    stage: element('stage'),
    view: element('view'),
    canvas: element<HTMLCanvasElement>('cv'),
    overlay: element<HTMLCanvasElement>('ov'),
    cropbox: element('cropbox'),
    hint: element('hint'),
    zoombar: element('zoombar'),
    zoomOut: element<HTMLButtonElement>('zout'),
    zoomPercent: element<HTMLButtonElement>('zpct'),
    zoomIn: element<HTMLButtonElement>('zin'),
  };
}

// The working picture on the stage: its size in canvas pixels, the screen
// pixels per canvas pixel that fit it at zoom 1, the zoom and the pan.
const view = {
  width: 1,
  height: 1,
  fit: 1,
  zoom: 1,
  pan: { px: 0, py: 0 },
};

// The gestures on the stage, and the listeners that go at the next clearing.
const gestures = {
  spaceHeld: false,
  panning: null as { pointer: number; x: number; y: number; px: number; py: number } | null,
  listeners: new AbortController(),
};

export interface StageHost {
  // The panel's layout, after each of the stage's.
  afterLayout(): void;
  // Whether a new working size keeps the zoom and pan (while a panel is rebuilt after a language change).
  keepsView(): boolean;
}

let host: StageHost;

export function stageParts() {
  const { stage, view, canvas, overlay, cropbox } = parts;
  return { stage, view, canvas, overlay, cropbox };
}

function stageSize(): { w: number; h: number } {
  return { w: parts.stage.clientWidth, h: parts.stage.clientHeight };
}

function sizeCanvas(canvas: HTMLCanvasElement, w: number, h: number): void {
  // Assigning a size clears the canvas even when it is unchanged.
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
}

export function workingSize(): { q: number; Y: number } {
  return { q: view.width, Y: view.height };
}

export function fitScaleNow(): number {
  return view.fit;
}

export function zoomLevel(): number {
  return view.zoom;
}

export function displayScale(): number {
  return view.fit * view.zoom;
}

function layout(): void {
  const { w: stageW, h: stageH } = stageSize();
  const scale = displayScale();
  view.pan = clampPan(view.pan, view.width, view.height, scale, stageW, stageH);
  const box = viewBox(view.pan, view.width, view.height, scale, stageW, stageH);
  const style = parts.view.style;
  style.left = `${box.left}px`;
  style.top = `${box.top}px`;
  style.width = `${box.width}px`;
  style.height = `${box.height}px`;
  for (const canvas of [parts.canvas, parts.overlay]) {
    canvas.style.width = `${box.width}px`;
    canvas.style.height = `${box.height}px`;
  }
  parts.view.classList.toggle('pixelated', scale > 2);
  parts.zoomPercent.textContent = `${Math.round(view.zoom * 100)}%`;
  parts.stage.style.setProperty('--iz', String(1 / Math.max(view.zoom, 1)));
  host.afterLayout();
}

export function setWorkingSize(w: number, h: number): void {
  view.width = Math.max(1, Math.round(w));
  view.height = Math.max(1, Math.round(h));
  sizeCanvas(parts.canvas, view.width, view.height);
  sizeCanvas(parts.overlay, view.width, view.height);
  const { w: stageW, h: stageH } = stageSize();
  view.fit = fitScale(stageW, stageH, view.width, view.height);
  if (!host.keepsView()) {
    view.zoom = 1;
    view.pan = { px: 0, py: 0 };
  }
  layout();
}

// The picture stretched over the whole picture canvas; without one, the canvas cleared.
export function drawPicture(picture: HTMLImageElement | null): void {
  const g = parts.canvas.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, view.width, view.height);
  if (picture) g.drawImage(picture, 0, 0, view.width, view.height);
}

export function zoomTo(zoom: number, cx?: number, cy?: number): void {
  const { w: stageW, h: stageH } = stageSize();
  const next = clampZoom(zoom);
  const [x, y] = [cx ?? stageW / 2, cy ?? stageH / 2];
  view.pan = panForZoom(view.pan, view.width, view.height, displayScale(), view.fit * next, stageW, stageH, x, y);
  view.zoom = next;
  layout();
}

export function zoomIn(): void {
  zoomTo(view.zoom * ZOOM_STEP);
}

export function zoomOut(): void {
  zoomTo(view.zoom / ZOOM_STEP);
}

export function fit(): void {
  view.zoom = 1;
  view.pan = { px: 0, py: 0 };
  layout();
}

// The window changed size: the picture fits afresh, at the same zoom, centred.
export function refit(): void {
  const zoom = view.zoom;
  const { w: stageW, h: stageH } = stageSize();
  view.fit = fitScale(stageW, stageH, view.width, view.height);
  view.zoom = zoom;
  view.pan = { px: 0, py: 0 };
  layout();
}

export function zoomShown(): boolean {
  return !parts.zoombar.hidden;
}

// A listener that goes at the next clearing of the stage.
export function on(
  target: EventTarget,
  type: string,
  handler: (e: never) => void,
  options?: AddEventListenerOptions,
): void {
  target.addEventListener(type, handler as EventListener, { ...options, signal: gestures.listeners.signal });
}

export function enableZoom(): void {
  parts.zoombar.hidden = false;
  on(
    parts.stage,
    'wheel',
    (e: WheelEvent) => {
      e.preventDefault();
      const r = parts.stage.getBoundingClientRect();
      zoomTo(view.zoom * wheelFactor(e.deltaY), e.clientX - r.left, e.clientY - r.top);
    },
    { passive: false },
  );
}

export function enablePan(allowed: (target: EventTarget | null) => boolean): void {
  const { stage } = parts;
  on(stage, 'pointerdown', (e: PointerEvent) => {
    const starts = e.button === 1 || gestures.spaceHeld || (e.button === 0 && allowed(e.target) && view.zoom > 1);
    if (!starts) return;
    e.preventDefault();
    gestures.panning = { pointer: e.pointerId, x: e.clientX, y: e.clientY, ...view.pan };
    stage.classList.add('panning');
    stage.setPointerCapture?.(e.pointerId);
  });
  on(stage, 'pointermove', (e: PointerEvent) => {
    const pan = gestures.panning;
    if (!pan || pan.pointer !== e.pointerId) return;
    view.pan = { px: pan.px + (e.clientX - pan.x), py: pan.py + (e.clientY - pan.y) };
    layout();
  });
  const end = (e: PointerEvent) => {
    if (!gestures.panning || gestures.panning.pointer !== e.pointerId) return;
    gestures.panning = null;
    stage.classList.remove('panning');
  };
  on(stage, 'pointerup', end);
  on(stage, 'pointercancel', end);
}

// Space held down: any press on the stage pans.
export function holdSpace(held: boolean): void {
  gestures.spaceHeld = held;
  parts.stage.classList.toggle('can-pan', held);
}

export function setHint(key: string | null): void {
  parts.hint.textContent = key ? t(key) : '';
}

export function showOverlay(shown: boolean): void {
  parts.overlay.hidden = !shown;
}

// Every listener, gesture, box and filter a panel left on the stage goes.
export function clearStage(): void {
  gestures.listeners.abort();
  gestures.listeners = new AbortController();
  gestures.panning = null;
  parts.stage.classList.remove('panning');
  parts.cropbox.hidden = true;
  parts.zoombar.hidden = true;
  parts.hint.textContent = '';
  parts.overlay.hidden = true;
  parts.canvas.style.filter = '';
}

// The canvases let go of their pixels.
export function releaseCanvases(): void {
  sizeCanvas(parts.canvas, 1, 1);
  sizeCanvas(parts.overlay, 1, 1);
}

export function startStage(stageHost: StageHost): void {
  parts = lookUpStage();
  host = stageHost;
  // The stage draws on the CPU (a context keeps the options it was first
  // asked with). Accelerated, on the software GL of a display without a GPU,
  // its last picture and the preview drawn on it stayed in the web process's
  // texture cache after the window hid: some 15 MiB for a 1600-pixel preview.
  for (const canvas of [parts.canvas, parts.overlay]) canvas.getContext('2d', { willReadFrequently: true });
  parts.zoomIn.addEventListener('click', zoomIn);
  parts.zoomOut.addEventListener('click', zoomOut);
  parts.zoomPercent.addEventListener('click', fit);
}
