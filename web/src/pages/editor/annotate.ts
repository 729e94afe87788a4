// The Annotate panel: rectangles, arrows, pen strokes and text drawn on the
// overlay, moved, scaled and erased; Apply sends the marks with save_ops
// "annotate" in the picture's own pixels and the program draws them.
import { invoke } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import { plainButton, section, slider, toolButton, type ToolButton } from './controls';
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
import { swatches } from './swatches';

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
  move: 'default', rect: 'crosshair', arrow: 'crosshair', pen: 'crosshair', text: 'text', erase: 'none',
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

function build(shell: EditorShell): Panel {
  const { preview, overlay } = shell;
  shell.setWorkingSize(preview.naturalWidth, preview.naturalHeight);
  shell.drawPreview();
  const { q } = shell.workingSize();
  const k = preview.naturalWidth / q;
  if (shell.fresh) {
    opening.marks = [];
    opening.selected = null;
    opening.history = new ListHistory<Mark>();
  }
  shell.enableZoom();
  shell.enablePan((target) => target === shell.stage || target === shell.view);
  shell.setHint('ed.hint.ann');
  shell.setApplyLabel('ed.save.annotate');

  const ctx = () => overlay.getContext('2d');
  const measure: Measure = (text, size) => {
    const g = ctx();
    if (!g || typeof g.measureText !== 'function') return { width: text.length * size * 0.6 };
    g.save();
    g.font = font(size);
    const m = g.measureText(text);
    g.restore();
    return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent };
  };

  let pending: Mark | null = null;
  let hover: Point | null = null;
  let field: { input: HTMLInputElement; at: Point; color: string; size: number; closed: boolean } | null = null;

  const redraw = () => {
    const g = ctx();
    if (!g) return;
    g.clearRect(0, 0, overlay.width, overlay.height);
    for (const m of opening.marks) drawMark(g, m);
    if (pending) drawMark(g, pending);
    const A = shell.displayScale();
    const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
    if (settings.tool === 'move' && selected) drawSelection(g, markBox(selected, measure), A);
    if (settings.tool === 'erase' && hover) {
      const light = Math.max(1.2, 2.4 / A);
      drawRing(g, hover, settings.eraser, light + 1.6 / A, light);
    }
  };

  // Controls.
  const toolButtons = new Map<AnnotateTool, ToolButton>();
  const toolRow = document.createElement('div');
  toolRow.className = 'ed-tools';
  for (const { tool, label, icon } of TOOLS) {
    const button = toolButton(icon, label, () => chooseTool(tool));
    toolButtons.set(tool, button);
    toolRow.append(button.el);
  }
  const colors = swatches(ANNOTATE_SWATCHES, settings.color, (color) => setColor(color), {
    titleKey: 'ed.bg.custom', value: settings.color, onInput: (color) => setColor(color),
  });
  const px = (v: number) => `${v} px`;
  const stroke = slider('ed.sl.stroke', 1, 24, settings.stroke, px, (v) => {
    settings.stroke = v;
  });
  const tsize = slider('ed.sl.tsize', 8, 160, settings.size, px, (v) => {
    settings.size = v;
  });
  const ersize = slider('ed.sl.ersize', 6, 48, settings.eraser, px, (v) => {
    settings.eraser = v;
    redraw();
  });
  const count = document.createElement('p');
  count.className = 'ed-count';
  const clearAll = plainButton('ed.clearall', () => {
    if (opening.marks.length === 0) return;
    opening.history.push(opening.marks);
    opening.marks = [];
    opening.selected = null;
    shell.markDirty();
    refresh();
    redraw();
  });
  const colorSection = section('ed.sec.color', colors.el);
  const styleSection = section('ed.sec.style', stroke.el, tsize.el, ersize.el);
  shell.controls.append(section('ed.sec.tool', toolRow), colorSection, styleSection,
    section('ed.sec.marks', count, clearAll));

  function setColor(color: string): void {
    settings.color = color;
    colors.mark(color);
    colors.setCustom(color);
  }

  const refresh = () => {
    const tool = settings.tool;
    for (const [name, button] of toolButtons) button.setPressed(name === tool);
    colorSection.hidden = tool === 'move' || tool === 'erase';
    stroke.el.hidden = tool === 'move' || tool === 'text' || tool === 'erase';
    tsize.el.hidden = tool !== 'text';
    ersize.el.hidden = tool !== 'erase';
    styleSection.hidden = tool === 'move';
    overlay.style.cursor = CURSORS[tool];
    const n = opening.marks.length;
    count.textContent = t(countKey(n), { n });
    clearAll.disabled = n === 0;
    shell.setApplyEnabled(n > 0);
    shell.refreshHistory();
  };

  const change = (apply: () => void) => {
    opening.history.push(opening.marks);
    apply();
    shell.markDirty();
    refresh();
    redraw();
  };

  function chooseTool(tool: AnnotateTool): void {
    settings.tool = tool;
    opening.selected = null;
    commitField();
    refresh();
    redraw();
  }

  // The text field.
  function closeField(keep: boolean): void {
    const open = field;
    if (!open || open.closed) return;
    open.closed = true;
    field = null;
    const text = open.input.value.trim();
    open.input.remove();
    if (keep && text !== '') {
      const { at, color, size } = open;
      change(() => opening.marks.push({ kind: 'text', x: at.x, y: at.y, text, color, size }));
    }
  }
  const commitField = () => closeField(true);

  function openField(p: Point): void {
    commitField();
    const A = shell.displayScale();
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'ann-input ed-ann-field';
    input.placeholder = t('ed.ann.ph');
    input.setAttribute('aria-label', t('ed.ann.label'));
    input.style.position = 'absolute';
    input.style.fontSize = `${Math.max(11, settings.size * A)}px`;
    input.style.color = settings.color;
    const open = { input, at: p, color: settings.color, size: settings.size, closed: false };
    field = open;
    input.addEventListener('keydown', (e) => {
      // The page's shortcuts stay out of typing.
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        closeField(true);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closeField(false);
      }
    });
    input.addEventListener('keyup', (e) => e.stopPropagation());
    input.addEventListener('blur', () => closeField(true));
    shell.view.append(input);
    const view = shell.view.getBoundingClientRect();
    const left = Math.max(0, Math.min((p.x / k) * A, view.width - input.offsetWidth));
    const top = Math.max(0, Math.min((p.y / k) * A, view.height - input.offsetHeight));
    input.style.left = `${left}px`;
    input.style.top = `${top}px`;
    input.focus();
  }

  // Undo.
  const restore = (list: Mark[] | null) => {
    if (!list) return;
    opening.marks = list;
    opening.selected = null;
    shell.markDirty();
    refresh();
    redraw();
  };
  shell.setUndo({
    undo: () => restore(opening.history.undo(opening.marks)),
    redo: () => restore(opening.history.redo(opening.marks)),
    counts: () => opening.history.counts(),
  });

  // Pointer.
  type Drag =
    | { kind: 'scale'; index: number; handle: Handle; box: Rect; start: Mark; pushed: boolean }
    | { kind: 'move'; index: number; start: Mark; from: Point; pushed: boolean }
    | { kind: 'erase'; pushed: boolean }
    | { kind: 'draw' };
  let drag: { pointer: number; d: Drag } | null = null;
  const pointAt = (e: PointerEvent) => pointerPoint(overlay, e, shell.displayScale(), k);

  const erase = (p: Point, d: { pushed: boolean }) => {
    const left = opening.marks.filter((m) => !hitsMark(m, p, settings.eraser, measure));
    if (left.length === opening.marks.length) return;
    if (!d.pushed) opening.history.push(opening.marks);
    d.pushed = true;
    opening.marks = left;
    opening.selected = null;
    shell.markDirty();
    refresh();
  };

  // A press on the drawing keeps the focus where it is: an opening text field keeps it.
  shell.on(overlay, 'mousedown', (e: MouseEvent) => e.preventDefault());
  shell.on(overlay, 'pointerdown', (e: PointerEvent) => {
    if (e.button !== 0 || shell.stage.classList.contains('can-pan')) return;
    const p = pointAt(e);
    const tool = settings.tool;
    if (tool === 'text') {
      // The field takes the focus once the press is over.
      e.preventDefault();
      openField(p);
      return;
    }
    e.preventDefault();
    overlay.setPointerCapture?.(e.pointerId);
    commitField();
    let d: Drag;
    if (tool === 'move') {
      const tol = (7 / shell.displayScale()) * k;
      const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
      const box = selected ? markBox(selected, measure) : null;
      const handle = box ? handleAt(box, p, tol) : null;
      if (selected && box && handle) {
        d = { kind: 'scale', index: opening.selected!, handle, box, start: selected, pushed: false };
      } else {
        opening.selected = markAt(opening.marks, p, tol, measure);
        const index = opening.selected;
        if (index === null) {
          redraw();
          return;
        }
        d = { kind: 'move', index, start: opening.marks[index], from: p, pushed: false };
      }
    } else if (tool === 'erase') {
      d = { kind: 'erase', pushed: false };
      erase(p, d);
    } else {
      const base = { color: settings.color, stroke: settings.stroke };
      pending = tool === 'rect' ? { kind: 'rect', x: p.x, y: p.y, w: 0, h: 0, ...base }
        : tool === 'arrow' ? { kind: 'arrow', x1: p.x, y1: p.y, x2: p.x, y2: p.y, ...base }
        : { kind: 'pen', pts: [p.x, p.y], ...base };
      d = { kind: 'draw' };
    }
    drag = { pointer: e.pointerId, d };
    redraw();
  });

  shell.on(overlay, 'pointermove', (e: PointerEvent) => {
    const p = pointAt(e);
    hover = p;
    if (!drag || drag.pointer !== e.pointerId) {
      if (settings.tool === 'move') hoverCursor(p);
      if (settings.tool === 'erase') redraw();
      return;
    }
    const d = drag.d;
    if (d.kind === 'erase') erase(p, d);
    else if (d.kind === 'draw' && pending) extendPending(pending, p);
    else if (d.kind === 'move' || d.kind === 'scale') {
      if (!d.pushed) opening.history.push(opening.marks);
      d.pushed = true;
      opening.marks[d.index] = d.kind === 'move'
        ? movedMark(d.start, p.x - d.from.x, p.y - d.from.y)
        : scaledMark(d.start, d.box, dragHandle(d.box, d.handle, p, ANNOTATE_MIN_SIDE), d.handle);
      shell.markDirty();
    }
    redraw();
  });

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

  const release = (e: PointerEvent) => {
    if (!drag || drag.pointer !== e.pointerId) return;
    drag = null;
    const shape = pending;
    pending = null;
    if (shape && keepsMark(shape, shell.displayScale())) change(() => opening.marks.push(finishedMark(shape)));
    refresh();
    redraw();
  };
  shell.on(overlay, 'pointerup', release);
  shell.on(overlay, 'pointercancel', release);
  shell.on(overlay, 'pointerleave', () => {
    hover = null;
    if (settings.tool === 'erase') redraw();
  });

  function hoverCursor(p: Point): void {
    const selected = opening.selected !== null ? opening.marks[opening.selected] : null;
    const tol = (7 / shell.displayScale()) * k;
    const handle = selected ? handleAt(markBox(selected, measure), p, tol) : null;
    overlay.style.cursor = handle ? handle.cursor
      : selected && hitsMark(selected, p, tol, measure) ? 'move' : 'default';
  }

  refresh();
  redraw();

  return {
    apply: () => {
      commitField();
      const items = annotateItems(opening.marks, shell.source.w / q);
      return invoke('save_ops', { id: shell.id, tool: 'annotate', params: { items } });
    },
    reset: () => {
      closeField(false);
      if (opening.marks.length > 0) opening.history.push(opening.marks);
      opening.marks = [];
      opening.selected = null;
      pending = null;
      refresh();
      redraw();
      shell.clearDirty();
    },
    redraw: () => {
      shell.drawPreview();
      redraw();
    },
    layout: () => redraw(),
    deleteSelected: () => {
      const index = opening.selected;
      if (settings.tool !== 'move' || index === null) return;
      change(() => {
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
