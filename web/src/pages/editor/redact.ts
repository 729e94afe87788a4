// The Redact panel: areas hidden under a box, a pixelation or a blur, drawn,
// selected, moved, resized and erased over the preview; Apply sends the
// areas with save_ops "redact" and the program draws them on the full
// picture as drawArea draws them here. Apply waits for an area: without one
// the save would be an unredacted copy named Redacted.
import { invoke } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import {
  amountFor,
  areaAt,
  blurGeometry,
  clampResized,
  countLine,
  deleteButton,
  erased,
  ERASER_SCREEN_PX,
  keepsPending,
  movedArea,
  pixelCells,
  positiveRect,
  REDACT_MIN_SIDE,
  REDACT_START,
  REDACT_SWATCHES,
  scaledRect,
  type Area,
  type AreaStyle,
} from './redact_model';
import { blurPath, scriptBlurCanvas } from './blur';
import { section, segmented, slider, toolButton, type Segmented, type Slider, type ToolButton } from './controls';
import {
  dragHandle,
  drawRing,
  drawSelection,
  handleAt,
  pointerPoint,
  type Handle,
  type Point,
  type Rect,
} from './handles';
import { ListHistory } from './history';
import { registerPanel, type EditorShell, type Panel } from './panel';
import { swatches, type Swatches } from './swatches';

type Source = CanvasImageSource & { width: number; height: number };

// Kept across openings while the page lives.
const settings = { ...REDACT_START };

// Kept through a language change, started afresh at every opening.
const opening = {
  areas: [] as Area[],
  selected: null as number | null,
  history: new ListHistory<Area>(),
  eraser: false,
};

const STYLES: readonly { value: AreaStyle; label: string }[] = [
  { value: 'box', label: 'ed.style.box' },
  { value: 'pixel', label: 'ed.style.pixel' },
  { value: 'blur', label: 'ed.style.blur' },
];

const ERASER_ICON = 'M4 13l7-7 5 5-5 5H7zM9 16h8';
const DELETE_ICON = 'M5 6h10M8 6V4h4v2M6 6l1 11h6l1-11';

function newCanvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

// One area drawn on g (a cw × ch canvas) from a sw × sh source at scale s.
export function drawArea(
  g: CanvasRenderingContext2D,
  area: Area,
  s: number,
  source: Source,
  cw: number,
  ch: number,
): void {
  const r = scaledRect(area, s);
  const kx = source.width / cw;
  const ky = source.height / ch;
  if (area.style === 'box') {
    g.fillStyle = area.color;
    g.fillRect(r.x, r.y, r.w, r.h);
    return;
  }
  if (area.style === 'pixel') {
    const { a, b } = pixelCells(r.w, r.h, area.amt, s);
    const cells = newCanvas(a, b);
    const cg = cells.getContext('2d');
    if (!cg) return;
    cg.imageSmoothingEnabled = true;
    cg.drawImage(source, r.x * kx, r.y * ky, r.w * kx, r.h * ky, 0, 0, a, b);
    g.save();
    // Cleared first: drawn over the area, translucent cells would let the
    // hidden picture show through.
    g.clearRect(r.x, r.y, r.w, r.h);
    g.imageSmoothingEnabled = false;
    g.drawImage(cells, r.x, r.y, r.w, r.h);
    g.restore();
    return;
  }
  drawBlurArea(g, r, area.amt, s, source, kx, ky, cw, ch);
}

function drawBlurArea(
  g: CanvasRenderingContext2D,
  r: Rect,
  amt: number,
  s: number,
  source: Source,
  kx: number,
  ky: number,
  cw: number,
  ch: number,
): void {
  const { radius, margin } = blurGeometry(amt, s);
  g.save();
  g.beginPath();
  g.rect(r.x, r.y, r.w, r.h);
  g.clip();
  // Cleared first: where the blur is translucent (at the picture's border,
  // or over a translucent picture) the sharp picture must not show through.
  g.clearRect(r.x, r.y, r.w, r.h);
  if (blurPath() === 'filter') {
    g.filter = `blur(${radius}px)`;
    g.drawImage(
      source,
      (r.x - margin) * kx,
      (r.y - margin) * ky,
      (r.w + 2 * margin) * kx,
      (r.h + 2 * margin) * ky,
      r.x - margin,
      r.y - margin,
      r.w + 2 * margin,
      r.h + 2 * margin,
    );
    g.filter = 'none';
  } else {
    // The margin stays on the picture; the blur extends its edges instead.
    const x0 = Math.max(0, Math.floor(r.x - margin));
    const y0 = Math.max(0, Math.floor(r.y - margin));
    const x1 = Math.min(cw, Math.ceil(r.x + r.w + margin));
    const y1 = Math.min(ch, Math.ceil(r.y + r.h + margin));
    const region = newCanvas(x1 - x0, y1 - y0);
    const rg = region.getContext('2d');
    rg?.drawImage(source, x0 * kx, y0 * ky, (x1 - x0) * kx, (y1 - y0) * ky, 0, 0, region.width, region.height);
    const blurred = rg ? scriptBlurCanvas(region, radius) : null;
    if (blurred) g.drawImage(blurred, x0, y0);
    else {
      // Nothing can blur here: the area is hidden under a box, never left readable.
      g.fillStyle = '#000000';
      g.fillRect(r.x, r.y, r.w, r.h);
    }
  }
  g.restore();
}

type Drag =
  | { kind: 'erase'; pushed: boolean }
  | { kind: 'resize'; handle: Handle; index: number; start: Area; pushed: boolean }
  | { kind: 'move'; index: number; start: Area; from: Point; pushed: boolean }
  | { kind: 'draw'; from: Point };

interface Controls {
  style: Segmented<AreaStyle>;
  colors: Swatches;
  block: Slider;
  strength: Slider;
  count: HTMLParagraphElement;
  eraser: ToolButton;
  del: ToolButton;
  sections: { color: HTMLElement; pixel: HTMLElement; blur: HTMLElement };
}

// One opening's view: the shell, the working size and what a drag is doing.
// The areas themselves are in `opening`, so that they outlive a rebuild.
interface RedactView {
  shell: EditorShell;
  canvas: HTMLCanvasElement;
  preview: HTMLImageElement;
  q: number;
  Y: number;
  // Preview pixels per working pixel.
  k: number;
  controls: Controls;
  pending: Area | null;
  hover: Point | null;
  drag: { pointer: number; d: Drag } | null;
}

function redraw(v: RedactView): void {
  const { shell, preview, q, Y } = v;
  shell.drawPreview();
  const g = v.canvas.getContext('2d');
  if (!g) return;
  for (const area of opening.areas) drawArea(g, area, 1, preview, q, Y);
  if (v.pending) drawArea(g, { ...v.pending, ...positiveRect(v.pending) }, 1, preview, q, Y);
  const A = shell.displayScale();
  const selected = opening.selected !== null ? opening.areas[opening.selected] : null;
  if (selected) drawSelection(g, selected, A);
  if (opening.eraser && v.hover) drawRing(g, v.hover, (ERASER_SCREEN_PX / A) * v.k, 3.2 / A, 1.6 / A);
}

function refresh(v: RedactView): void {
  const { sections, count, del, eraser } = v.controls;
  sections.color.hidden = settings.style !== 'box';
  sections.pixel.hidden = settings.style !== 'pixel';
  sections.blur.hidden = settings.style !== 'blur';
  const selected = opening.selected !== null;
  const line = countLine(opening.areas.length, selected);
  count.textContent = t(line.key, { n: line.n }) + (selected ? ` · ${t('ed.areas.sel')}` : '');
  const button = deleteButton(opening.areas.length, selected);
  del.el.disabled = button.disabled;
  del.el.title = t(button.title);
  eraser.setPressed(opening.eraser);
  v.shell.setApplyEnabled(opening.areas.length > 0);
  v.shell.refreshHistory();
}

function update(v: RedactView): void {
  refresh(v);
  redraw(v);
}

function loadControls(v: RedactView, area: Area): void {
  settings.style = area.style;
  settings.color = area.color;
  if (area.style === 'pixel') settings.block = area.amt;
  if (area.style === 'blur') settings.strength = area.amt;
  const { style, colors, block, strength } = v.controls;
  style.mark(settings.style);
  colors.mark(settings.color);
  block.set(settings.block);
  strength.set(settings.strength);
}

function select(v: RedactView, index: number | null): void {
  opening.selected = index;
  if (index !== null) loadControls(v, opening.areas[index]);
}

const pushCopy = () => opening.history.push(opening.areas);

// A control changed: the setting, and the selected area with it.
function change(v: RedactView, next: Partial<typeof settings>): void {
  Object.assign(settings, next);
  const index = opening.selected;
  if (index !== null) {
    pushCopy();
    const area = opening.areas[index];
    opening.areas[index] = { ...area, style: settings.style, color: settings.color, amt: amountFor(settings) };
    v.shell.markDirty();
  }
  update(v);
}

function removeSelectedOrAll(v: RedactView): void {
  if (opening.selected === null && opening.areas.length === 0) return;
  pushCopy();
  if (opening.selected !== null) opening.areas.splice(opening.selected, 1);
  else opening.areas = [];
  opening.selected = null;
  v.shell.markDirty();
  update(v);
}

function restore(v: RedactView, list: Area[] | null): void {
  if (!list) return;
  opening.areas = list;
  opening.selected = null;
  v.shell.markDirty();
  update(v);
}

function toggleEraser(v: RedactView): void {
  opening.eraser = !opening.eraser;
  v.controls.eraser.setPressed(opening.eraser);
  v.canvas.style.cursor = opening.eraser ? 'none' : '';
  redraw(v);
}

function buildControls(v: RedactView, canBlur: boolean): Controls {
  const style = segmented(STYLES, settings.style, (value) => change(v, { style: value }));
  if (!canBlur) style.el.querySelectorAll('button')[2]?.setAttribute('disabled', '');
  const colors = swatches(REDACT_SWATCHES, settings.color, (color) => change(v, { color }));
  const block = slider(
    'ed.sl.block',
    4,
    64,
    settings.block,
    (n) => `${n} px`,
    (n) => change(v, { block: n }),
  );
  const strength = slider(
    'ed.sl.strength',
    4,
    60,
    settings.strength,
    (n) => `${n} px`,
    (n) => change(v, { strength: n }),
  );
  const count = document.createElement('p');
  count.className = 'ed-count';
  const eraser = toolButton(ERASER_ICON, 'ed.tool.eraser', () => toggleEraser(v));
  const del = toolButton(DELETE_ICON, 'ed.tool.delete', () => removeSelectedOrAll(v));
  const tools = document.createElement('div');
  tools.className = 'ed-tools';
  tools.append(eraser.el, del.el);
  const sections = {
    color: section('ed.sec.color', colors.el),
    pixel: section('ed.sec.pixelate', block.el),
    blur: section('ed.sec.blur', strength.el),
  };
  v.shell.controls.append(
    section('ed.sec.style', style.el),
    sections.color,
    sections.pixel,
    sections.blur,
    section('ed.sec.areas', count, tools),
  );
  return { style, colors, block, strength, count, eraser, del, sections };
}

const pointAt = (v: RedactView, e: PointerEvent) => pointerPoint(v.canvas, e, v.shell.displayScale(), v.k);

function erase(v: RedactView, p: Point, d: { pushed: boolean }): void {
  const hit = erased(opening.areas, p, (ERASER_SCREEN_PX / v.shell.displayScale()) * v.k);
  if (hit.length === 0) return;
  if (!d.pushed) pushCopy();
  d.pushed = true;
  for (const i of hit) opening.areas.splice(i, 1);
  opening.selected = null;
  v.shell.markDirty();
  refresh(v);
}

function onPointerDown(v: RedactView, e: PointerEvent): void {
  if (e.button !== 0 || v.shell.stage.classList.contains('can-pan')) return;
  e.preventDefault();
  v.canvas.setPointerCapture?.(e.pointerId);
  const p = pointAt(v, e);
  const A = v.shell.displayScale();
  let d: Drag;
  const selected = opening.selected;
  const handle = selected !== null ? handleAt(opening.areas[selected], p, (7 / A) * v.k) : null;
  const under = areaAt(opening.areas, p);
  if (opening.eraser) {
    d = { kind: 'erase', pushed: false };
    erase(v, p, d);
  } else if (selected !== null && handle) {
    d = { kind: 'resize', handle, index: selected, start: { ...opening.areas[selected] }, pushed: false };
  } else if (under !== null) {
    select(v, under);
    d = { kind: 'move', index: under, start: { ...opening.areas[under] }, from: p, pushed: false };
  } else {
    opening.selected = null;
    v.pending = { x: p.x, y: p.y, w: 0, h: 0, style: settings.style, color: settings.color, amt: amountFor(settings) };
    d = { kind: 'draw', from: p };
  }
  v.drag = { pointer: e.pointerId, d };
  update(v);
}

function onPointerMove(v: RedactView, e: PointerEvent): void {
  const p = pointAt(v, e);
  v.hover = p;
  if (!v.drag || v.drag.pointer !== e.pointerId) {
    hoverCursor(v, p);
    if (opening.eraser) redraw(v);
    return;
  }
  const d = v.drag.d;
  if (d.kind === 'erase') erase(v, p, d);
  else if (d.kind === 'draw' && v.pending) {
    v.pending.w = p.x - d.from.x;
    v.pending.h = p.y - d.from.y;
  } else if (d.kind === 'resize' || d.kind === 'move') {
    if (!d.pushed) pushCopy();
    d.pushed = true;
    const area = opening.areas[d.index];
    if (d.kind === 'resize') {
      Object.assign(area, clampResized(dragHandle(d.start, d.handle, p, REDACT_MIN_SIDE), v.q, v.Y));
    } else Object.assign(area, movedArea(d.start, p.x - d.from.x, p.y - d.from.y, v.q, v.Y));
    v.shell.markDirty();
  }
  redraw(v);
}

function onRelease(v: RedactView, e: PointerEvent): void {
  if (!v.drag || v.drag.pointer !== e.pointerId) return;
  const d = v.drag.d;
  v.drag = null;
  if (d.kind === 'draw' && v.pending) {
    const shape = v.pending;
    v.pending = null;
    if (keepsPending(shape, v.shell.displayScale())) {
      pushCopy();
      opening.areas.push({ ...shape, ...positiveRect(shape) });
      select(v, opening.areas.length - 1);
      v.shell.markDirty();
    } else {
      select(v, areaAt(opening.areas, pointAt(v, e)));
    }
  }
  if (d.kind === 'resize' || d.kind === 'move') {
    // A drag left the picture: the area is kept at least a pixel wide on it.
    const area = opening.areas[d.index];
    if (area) Object.assign(area, { w: Math.max(1, area.w), h: Math.max(1, area.h) });
  }
  update(v);
}

function onPointerLeave(v: RedactView): void {
  v.hover = null;
  if (opening.eraser) redraw(v);
}

function hoverCursor(v: RedactView, p: Point): void {
  if (opening.eraser) {
    v.canvas.style.cursor = 'none';
    return;
  }
  const selected = opening.selected !== null ? opening.areas[opening.selected] : null;
  const handle = selected ? handleAt(selected, p, (7 / v.shell.displayScale()) * v.k) : null;
  v.canvas.style.cursor = handle ? handle.cursor : areaAt(opening.areas, p) !== null ? 'move' : '';
}

function build(shell: EditorShell): Panel {
  const { preview } = shell;
  shell.setWorkingSize(preview.naturalWidth, preview.naturalHeight);
  const { q, Y } = shell.workingSize();
  if (shell.fresh) {
    opening.areas = [];
    opening.selected = null;
    opening.history = new ListHistory<Area>();
    opening.eraser = false;
  }
  const canBlur = blurPath() !== 'none';
  if (!canBlur && settings.style === 'blur') settings.style = 'box';
  shell.enableZoom();
  shell.enablePan((target) => target === shell.stage || target === shell.view);
  shell.setHint('ed.hint.redact');
  shell.setApplyLabel('ed.save.redact');

  const view: Omit<RedactView, 'controls'> = {
    shell,
    canvas: shell.canvas,
    preview,
    q,
    Y,
    k: preview.naturalWidth / q,
    pending: null,
    hover: null,
    drag: null,
  };
  const v = view as RedactView;
  v.controls = buildControls(v, canBlur);
  shell.setUndo({
    undo: () => restore(v, opening.history.undo(opening.areas)),
    redo: () => restore(v, opening.history.redo(opening.areas)),
    counts: () => opening.history.counts(),
  });
  shell.on(v.canvas, 'pointerdown', (e: PointerEvent) => onPointerDown(v, e));
  shell.on(v.canvas, 'pointermove', (e: PointerEvent) => onPointerMove(v, e));
  shell.on(v.canvas, 'pointerup', (e: PointerEvent) => onRelease(v, e));
  shell.on(v.canvas, 'pointercancel', (e: PointerEvent) => onRelease(v, e));
  shell.on(v.canvas, 'pointerleave', () => onPointerLeave(v));
  update(v);

  return {
    apply: () => {
      // In the preview's pixels; the program scales them to the picture.
      const areas = opening.areas.map(({ x, y, w, h, style, color, amt }) => ({ x, y, w, h, style, color, amt }));
      return invoke('save_ops', { id: shell.id, tool: 'redact', params: { width: q, height: Y, areas } });
    },
    reset: () => {
      pushCopy();
      opening.areas = [];
      opening.selected = null;
      v.pending = null;
      update(v);
      shell.clearDirty();
    },
    redraw: () => redraw(v),
    layout: () => redraw(v),
    deleteSelected: () => {
      if (opening.selected === null) return;
      removeSelectedOrAll(v);
    },
  };
}

registerPanel('redact', {
  build,
  forget: () => {
    opening.areas = [];
    opening.selected = null;
    opening.history = new ListHistory<Area>();
  },
});
