// The Annotate panel: rectangles, arrows, pen strokes and text drawn on the
// overlay, moved, scaled and erased; Apply sends the marks with save_ops
// "annotate" in the picture's own pixels and the program draws them.
import { invoke } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import { plainButton, section, slider, toolButton, type Slider, type ToolButton } from './controls';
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
import {
  ANNOTATE_MIN_SIDE,
  ANNOTATE_START,
  ANNOTATE_SWATCHES,
  annotateItems,
  arrowHead,
  countKey,
  finishedMark,
  FONT_FAMILY,
  hitsMark,
  keepsMark,
  markAt,
  markBox,
  movedMark,
  PEN_STEP,
  scaledMark,
  type AnnotateTool,
  type Mark,
  type Measure,
} from './annotate_model';
import { registerPanel, type EditorShell, type Panel } from './panel';
import { swatches, type Swatches } from './swatches';

// Kept across openings while the page lives.
const settings = { ...ANNOTATE_START };

// Kept through a language change, started afresh at every opening.
const opening = {
  marks: [] as Mark[],
  selected: null as number | null,
  history: new ListHistory<Mark>(),
};

const TOOLS: readonly { tool: AnnotateTool; label: string; icon: string }[] = [
  { tool: 'move', label: 'ed.ann.move', icon: 'M10 2v16M2 10h16M10 2l-3 3M10 2l3 3M10 18l-3-3M10 18l3-3' },
  { tool: 'rect', label: 'ed.ann.rect', icon: 'M4 5h12v10H4z' },
  { tool: 'arrow', label: 'ed.ann.arrow', icon: 'M4 16L16 4M9 4h7v7' },
  { tool: 'pen', label: 'ed.ann.pen', icon: 'M4 16c3-1 4-6 7-7s3 3 5 2' },
  { tool: 'text', label: 'ed.ann.text', icon: 'M5 5h10M10 5v11' },
  { tool: 'erase', label: 'ed.tool.eraser', icon: 'M4 13l7-7 5 5-5 5H7zM9 16h8' },
];

const CURSORS: Record<AnnotateTool, string> = {
  move: 'default',
  rect: 'crosshair',
  arrow: 'crosshair',
  pen: 'crosshair',
  text: 'text',
  erase: 'none',
};

const font = (size: number) => `${size}px ${FONT_FAMILY}`;

function drawMark(g: CanvasRenderingContext2D, m: Mark): void {
  g.save();
  g.strokeStyle = m.color;
  g.fillStyle = m.color;
  switch (m.kind) {
    case 'rect': {
      const r = finishedMark(m) as Rect & { stroke: number };
      g.lineWidth = m.stroke;
      g.lineJoin = 'miter';
      g.strokeRect(r.x + m.stroke / 2, r.y + m.stroke / 2, Math.max(1, r.w - m.stroke), Math.max(1, r.h - m.stroke));
      break;
    }
    case 'arrow': {
      const { ends } = arrowHead(m);
      g.lineWidth = m.stroke;
      g.lineCap = 'round';
      g.beginPath();
      g.moveTo(m.x1, m.y1);
      g.lineTo(m.x2, m.y2);
      for (const [x, y] of ends) {
        g.moveTo(m.x2, m.y2);
        g.lineTo(x, y);
      }
      g.stroke();
      break;
    }
    case 'pen': {
      g.lineWidth = m.stroke;
      g.lineCap = 'round';
      g.lineJoin = 'round';
      g.beginPath();
      g.moveTo(m.pts[0], m.pts[1]);
      if (m.pts.length === 2) g.lineTo(m.pts[0] + 0.01, m.pts[1]);
      for (let i = 2; i + 1 < m.pts.length; i += 2) g.lineTo(m.pts[i], m.pts[i + 1]);
      g.stroke();
      break;
    }
    case 'text':
      g.font = font(m.size);
      g.textBaseline = 'top';
      g.fillText(m.text, m.x, m.y);
      break;
  }
  g.restore();
}

type Drag =
  | { kind: 'scale'; index: number; handle: Handle; box: Rect; start: Mark; pushed: boolean }
  | { kind: 'move'; index: number; start: Mark; from: Point; pushed: boolean }
  | { kind: 'erase'; pushed: boolean }
  | { kind: 'draw' };

interface TextField {
  input: HTMLInputElement;
  at: Point;
  color: string;
  size: number;
  closed: boolean;
}

interface Controls {
  toolButtons: Map<AnnotateTool, ToolButton>;
  colors: Swatches;
  stroke: Slider;
  tsize: Slider;
  ersize: Slider;
  count: HTMLParagraphElement;
  clearAll: HTMLButtonElement;
  colorSection: HTMLElement;
  styleSection: HTMLElement;
}

// One opening's view: the shell, the working size and what a drag or the
// text field is doing. The marks themselves are in `opening`, so that they
// outlive a rebuild.
interface AnnotateView {
  shell: EditorShell;
  overlay: HTMLCanvasElement;
  q: number;
  // Preview pixels per working pixel.
  k: number;
  measure: Measure;
  controls: Controls;
  pending: Mark | null;
  hover: Point | null;
  field: TextField | null;
  drag: { pointer: number; d: Drag } | null;
}

// Text sizes as the overlay draws them; without a 2D context, an estimate.
function overlayMeasure(overlay: HTMLCanvasElement): Measure {
  return (text, size) => {
    const g = overlay.getContext('2d');
    if (!g || typeof g.measureText !== 'function') return { width: text.length * size * 0.6 };
    g.save();
    g.font = font(size);
    const m = g.measureText(text);
    g.restore();
    return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent };
  };
}

function redraw(v: AnnotateView): void {
  const g = v.overlay.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, v.overlay.width, v.overlay.height);
  for (const m of opening.marks) drawMark(g, m);
  if (v.pending) drawMark(g, v.pending);
  const A = v.shell.displayScale();
  const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
  if (settings.tool === 'move' && selected) drawSelection(g, markBox(selected, v.measure), A);
  if (settings.tool === 'erase' && v.hover) {
    const light = Math.max(1.2, 2.4 / A);
    drawRing(g, v.hover, settings.eraser, light + 1.6 / A, light);
  }
}

function refresh(v: AnnotateView): void {
  const { toolButtons, colorSection, stroke, tsize, ersize, styleSection, count, clearAll } = v.controls;
  const tool = settings.tool;
  for (const [name, button] of toolButtons) button.setPressed(name === tool);
  colorSection.hidden = tool === 'move' || tool === 'erase';
  stroke.el.hidden = tool === 'move' || tool === 'text' || tool === 'erase';
  tsize.el.hidden = tool !== 'text';
  ersize.el.hidden = tool !== 'erase';
  styleSection.hidden = tool === 'move';
  v.overlay.style.cursor = CURSORS[tool];
  const n = opening.marks.length;
  count.textContent = t(countKey(n), { n });
  clearAll.disabled = n === 0;
  v.shell.setApplyEnabled(n > 0);
  v.shell.refreshHistory();
}

function update(v: AnnotateView): void {
  refresh(v);
  redraw(v);
}

// A change to the marks, kept in the history first.
function change(v: AnnotateView, apply: () => void): void {
  opening.history.push(opening.marks);
  apply();
  v.shell.markDirty();
  update(v);
}

function clearAllMarks(v: AnnotateView): void {
  if (opening.marks.length === 0) return;
  opening.history.push(opening.marks);
  opening.marks = [];
  opening.selected = null;
  v.shell.markDirty();
  update(v);
}

function setColor(v: AnnotateView, color: string): void {
  settings.color = color;
  v.controls.colors.mark(color);
  v.controls.colors.setCustom(color);
}

function chooseTool(v: AnnotateView, tool: AnnotateTool): void {
  settings.tool = tool;
  opening.selected = null;
  commitField(v);
  update(v);
}

function buildControls(v: AnnotateView): Controls {
  const toolButtons = new Map<AnnotateTool, ToolButton>();
  const toolRow = document.createElement('div');
  toolRow.className = 'ed-tools';
  for (const { tool, label, icon } of TOOLS) {
    const button = toolButton(icon, label, () => chooseTool(v, tool));
    toolButtons.set(tool, button);
    toolRow.append(button.el);
  }
  const colors = swatches(ANNOTATE_SWATCHES, settings.color, (color) => setColor(v, color), {
    titleKey: 'ed.bg.custom',
    value: settings.color,
    onInput: (color) => setColor(v, color),
  });
  const px = (n: number) => `${n} px`;
  const stroke = slider('ed.sl.stroke', 1, 24, settings.stroke, px, (n) => {
    settings.stroke = n;
  });
  const tsize = slider('ed.sl.tsize', 8, 160, settings.size, px, (n) => {
    settings.size = n;
  });
  const ersize = slider('ed.sl.ersize', 6, 48, settings.eraser, px, (n) => {
    settings.eraser = n;
    redraw(v);
  });
  const count = document.createElement('p');
  count.className = 'ed-count';
  const clearAll = plainButton('ed.clearall', () => clearAllMarks(v));
  const colorSection = section('ed.sec.color', colors.el);
  const styleSection = section('ed.sec.style', stroke.el, tsize.el, ersize.el);
  v.shell.controls.append(
    section('ed.sec.tool', toolRow),
    colorSection,
    styleSection,
    section('ed.sec.marks', count, clearAll),
  );
  return { toolButtons, colors, stroke, tsize, ersize, count, clearAll, colorSection, styleSection };
}

// The text field.
function closeField(v: AnnotateView, keep: boolean): void {
  const open = v.field;
  if (!open || open.closed) return;
  open.closed = true;
  v.field = null;
  const text = open.input.value.trim();
  open.input.remove();
  if (keep && text !== '') {
    const { at, color, size } = open;
    change(v, () => opening.marks.push({ kind: 'text', x: at.x, y: at.y, text, color, size }));
  }
}

const commitField = (v: AnnotateView) => closeField(v, true);

function openField(v: AnnotateView, p: Point): void {
  commitField(v);
  const { shell } = v;
  const A = shell.displayScale();
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'ann-input ed-ann-field';
  input.placeholder = t('ed.ann.ph');
  input.setAttribute('aria-label', t('ed.ann.label'));
  input.style.position = 'absolute';
  input.style.fontSize = `${Math.max(11, settings.size * A)}px`;
  input.style.color = settings.color;
  v.field = { input, at: p, color: settings.color, size: settings.size, closed: false };
  input.addEventListener('keydown', (e) => {
    // The page's shortcuts stay out of typing.
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      closeField(v, true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeField(v, false);
    }
  });
  input.addEventListener('keyup', (e) => e.stopPropagation());
  input.addEventListener('blur', () => closeField(v, true));
  shell.view.append(input);
  const view = shell.view.getBoundingClientRect();
  const left = Math.max(0, Math.min((p.x / v.k) * A, view.width - input.offsetWidth));
  const top = Math.max(0, Math.min((p.y / v.k) * A, view.height - input.offsetHeight));
  input.style.left = `${left}px`;
  input.style.top = `${top}px`;
  input.focus();
}

function restore(v: AnnotateView, list: Mark[] | null): void {
  if (!list) return;
  opening.marks = list;
  opening.selected = null;
  v.shell.markDirty();
  update(v);
}

const pointAt = (v: AnnotateView, e: PointerEvent) => pointerPoint(v.overlay, e, v.shell.displayScale(), v.k);

function erase(v: AnnotateView, p: Point, d: { pushed: boolean }): void {
  const left = opening.marks.filter((m) => !hitsMark(m, p, settings.eraser, v.measure));
  if (left.length === opening.marks.length) return;
  if (!d.pushed) opening.history.push(opening.marks);
  d.pushed = true;
  opening.marks = left;
  opening.selected = null;
  v.shell.markDirty();
  refresh(v);
}

function onPointerDown(v: AnnotateView, e: PointerEvent): void {
  if (e.button !== 0 || v.shell.stage.classList.contains('can-pan')) return;
  const p = pointAt(v, e);
  const tool = settings.tool;
  if (tool === 'text') {
    // The field takes the focus once the press is over.
    e.preventDefault();
    openField(v, p);
    return;
  }
  e.preventDefault();
  v.overlay.setPointerCapture?.(e.pointerId);
  commitField(v);
  let d: Drag;
  if (tool === 'move') {
    const tol = (7 / v.shell.displayScale()) * v.k;
    const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
    const box = selected ? markBox(selected, v.measure) : null;
    const handle = box ? handleAt(box, p, tol) : null;
    if (selected && box && handle) {
      d = { kind: 'scale', index: opening.selected!, handle, box, start: selected, pushed: false };
    } else {
      opening.selected = markAt(opening.marks, p, tol, v.measure);
      const index = opening.selected;
      if (index === null) {
        redraw(v);
        return;
      }
      d = { kind: 'move', index, start: opening.marks[index], from: p, pushed: false };
    }
  } else if (tool === 'erase') {
    d = { kind: 'erase', pushed: false };
    erase(v, p, d);
  } else {
    const base = { color: settings.color, stroke: settings.stroke };
    v.pending =
      tool === 'rect'
        ? { kind: 'rect', x: p.x, y: p.y, w: 0, h: 0, ...base }
        : tool === 'arrow'
          ? { kind: 'arrow', x1: p.x, y1: p.y, x2: p.x, y2: p.y, ...base }
          : { kind: 'pen', pts: [p.x, p.y], ...base };
    d = { kind: 'draw' };
  }
  v.drag = { pointer: e.pointerId, d };
  redraw(v);
}

function onPointerMove(v: AnnotateView, e: PointerEvent): void {
  const p = pointAt(v, e);
  v.hover = p;
  if (!v.drag || v.drag.pointer !== e.pointerId) {
    if (settings.tool === 'move') hoverCursor(v, p);
    if (settings.tool === 'erase') redraw(v);
    return;
  }
  const d = v.drag.d;
  if (d.kind === 'erase') erase(v, p, d);
  else if (d.kind === 'draw' && v.pending) extendPending(v.pending, p);
  else if (d.kind === 'move' || d.kind === 'scale') {
    if (!d.pushed) opening.history.push(opening.marks);
    d.pushed = true;
    opening.marks[d.index] =
      d.kind === 'move'
        ? movedMark(d.start, p.x - d.from.x, p.y - d.from.y)
        : scaledMark(d.start, d.box, dragHandle(d.box, d.handle, p, ANNOTATE_MIN_SIDE), d.handle);
    v.shell.markDirty();
  }
  redraw(v);
}

function extendPending(m: Mark, p: Point): void {
  if (m.kind === 'rect') {
    m.w = p.x - m.x;
    m.h = p.y - m.y;
  } else if (m.kind === 'arrow') {
    m.x2 = p.x;
    m.y2 = p.y;
  } else if (m.kind === 'pen') {
    const n = m.pts.length;
    if (Math.hypot(p.x - m.pts[n - 2], p.y - m.pts[n - 1]) >= PEN_STEP) m.pts.push(p.x, p.y);
  }
}

function onRelease(v: AnnotateView, e: PointerEvent): void {
  if (!v.drag || v.drag.pointer !== e.pointerId) return;
  v.drag = null;
  const shape = v.pending;
  v.pending = null;
  if (shape && keepsMark(shape, v.shell.displayScale())) change(v, () => opening.marks.push(finishedMark(shape)));
  update(v);
}

function onPointerLeave(v: AnnotateView): void {
  v.hover = null;
  if (settings.tool === 'erase') redraw(v);
}

function hoverCursor(v: AnnotateView, p: Point): void {
  const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
  const tol = (7 / v.shell.displayScale()) * v.k;
  const handle = selected ? handleAt(markBox(selected, v.measure), p, tol) : null;
  v.overlay.style.cursor = handle
    ? handle.cursor
    : selected && hitsMark(selected, p, tol, v.measure)
      ? 'move'
      : 'default';
}

function build(shell: EditorShell): Panel {
  const { preview, overlay } = shell;
  shell.setWorkingSize(preview.naturalWidth, preview.naturalHeight);
  shell.drawPreview();
  const { q } = shell.workingSize();
  if (shell.fresh) {
    opening.marks = [];
    opening.selected = null;
    opening.history = new ListHistory<Mark>();
  }
  shell.enableZoom();
  shell.enablePan((target) => target === shell.stage || target === shell.view);
  shell.setHint('ed.hint.ann');
  shell.setApplyLabel('ed.save.annotate');

  const view: Omit<AnnotateView, 'controls'> = {
    shell,
    overlay,
    q,
    k: preview.naturalWidth / q,
    measure: overlayMeasure(overlay),
    pending: null,
    hover: null,
    field: null,
    drag: null,
  };
  const v = view as AnnotateView;
  v.controls = buildControls(v);
  shell.setUndo({
    undo: () => restore(v, opening.history.undo(opening.marks)),
    redo: () => restore(v, opening.history.redo(opening.marks)),
    counts: () => opening.history.counts(),
  });
  // A press on the drawing keeps the focus where it is: an opening text field keeps it.
  shell.on(overlay, 'mousedown', (e: MouseEvent) => e.preventDefault());
  shell.on(overlay, 'pointerdown', (e: PointerEvent) => onPointerDown(v, e));
  shell.on(overlay, 'pointermove', (e: PointerEvent) => onPointerMove(v, e));
  shell.on(overlay, 'pointerup', (e: PointerEvent) => onRelease(v, e));
  shell.on(overlay, 'pointercancel', (e: PointerEvent) => onRelease(v, e));
  shell.on(overlay, 'pointerleave', () => onPointerLeave(v));
  update(v);

  return {
    apply: () => {
      commitField(v);
      const items = annotateItems(opening.marks, shell.source.w / q);
      return invoke('save_ops', { id: shell.id, tool: 'annotate', params: { items } });
    },
    reset: () => {
      closeField(v, false);
      if (opening.marks.length > 0) opening.history.push(opening.marks);
      opening.marks = [];
      opening.selected = null;
      v.pending = null;
      update(v);
      shell.clearDirty();
    },
    redraw: () => {
      shell.drawPreview();
      redraw(v);
    },
    layout: () => redraw(v),
    deleteSelected: () => {
      const index = opening.selected;
      if (settings.tool !== 'move' || index === null) return;
      change(v, () => {
        opening.marks.splice(index, 1);
        opening.selected = null;
      });
    },
  };
}

registerPanel('annotate', {
  build,
  forget: () => {
    opening.marks = [];
    opening.selected = null;
    opening.history = new ListHistory<Mark>();
  },
});
