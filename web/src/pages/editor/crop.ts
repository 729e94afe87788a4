// The Crop panel: a rectangle on the preview with an aspect choice, a size in
// the picture's own pixels and a corner radius; Apply sends save_crop.
import { invoke } from '../../shared/bridge';
import {
  ASPECTS,
  applyAspect,
  aspectRatioOf,
  constrainRect,
  cornerRadius,
  cropArgs,
  dragRect,
  freshCropRect,
  markedAspect,
  rectFromHeightInput,
  rectFromWidthInput,
  type DragKind,
} from './crop_model';
import type { Rect } from './handles';
import { numberInput, section, segmented, sizeRow, slider, type Segmented, type Slider } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';

// Kept through a language change, started afresh at every opening.
const kept = { rect: { x: 0, y: 0, w: 1, h: 1 } as Rect, aspect: null as number | null, radius: 0 };

const ZOOM_CHOICES = [
  { value: 'fit', label: 'ed.zoom.fit' },
  { value: '100', label: '100%' },
  { value: '200', label: '200%' },
] as const;

interface CropControls {
  width: HTMLInputElement;
  height: HTMLInputElement;
  aspect: Segmented<string>;
  radius: Slider;
}

interface CropView {
  shell: EditorShell;
  box: HTMLElement;
  // The working size, and picture pixels per working pixel.
  q: number;
  Y: number;
  scale: number;
  controls: CropControls;
  // Dragging the box: a handle resizes in its direction, the rest moves it.
  drag: { pointer: number; kind: DragKind; x: number; y: number; start: Rect } | null;
}

function place(v: CropView): void {
  const A = v.shell.displayScale();
  const r = kept.rect;
  const style = v.box.style;
  style.left = `${r.x * A}px`;
  style.top = `${r.y * A}px`;
  style.width = `${r.w * A}px`;
  style.height = `${r.h * A}px`;
  style.borderRadius = `${cornerRadius(kept.radius, r) * A}px`;
  v.controls.width.value = String(Math.round(r.w * v.scale));
  v.controls.height.value = String(Math.round(r.h * v.scale));
}

function take(v: CropView, r: Rect): void {
  kept.rect = r;
  place(v);
}

function onAspect(v: CropView, value: string): void {
  const choice = ASPECTS.find((c) => c.value === value)!;
  kept.aspect = aspectRatioOf(choice, v.q, v.Y);
  if (kept.aspect !== null) take(v, applyAspect(kept.rect, kept.aspect, v.q, v.Y));
  v.shell.markDirty();
}

function onSizeInput(v: CropView, side: 'width' | 'height'): void {
  const value = Number(v.controls[side].value);
  const fromInput = side === 'width' ? rectFromWidthInput : rectFromHeightInput;
  take(v, fromInput(kept.rect, value, v.scale, kept.aspect, v.q, v.Y));
  v.shell.markDirty();
}

function onRadius(v: CropView, value: number): void {
  kept.radius = value;
  place(v);
  v.shell.markDirty();
}

function onZoomChoice(v: CropView, value: string): void {
  if (value === 'fit') v.shell.fit();
  else v.shell.zoomTo(Number(value) / 100 / v.shell.fitScale());
}

function buildControls(v: CropView): CropControls {
  const width = numberInput('w', 1);
  const height = numberInput('h', 1);
  const choices = ASPECTS.map((c) => ({ value: c.value, label: c.label }));
  const aspect = segmented(choices, markedAspect(kept.aspect, v.q, v.Y), (value) => onAspect(v, value));
  width.addEventListener('change', () => onSizeInput(v, 'width'));
  height.addEventListener('change', () => onSizeInput(v, 'height'));
  const radius = slider(
    'ed.sl.radius',
    0,
    50,
    kept.radius,
    (value) => `${value}%`,
    (value) => onRadius(v, value),
  );
  const zoom = segmented(ZOOM_CHOICES, null, (value) => onZoomChoice(v, value));
  v.shell.controls.append(
    section('ed.sec.aspect', aspect.el),
    section('ed.sec.size', sizeRow(width, height)),
    section('ed.sec.corners', radius.el),
    section('ed.sec.zoom', zoom.el),
  );
  return { width, height, aspect, radius };
}

function onBoxDown(v: CropView, ev: PointerEvent): void {
  if (ev.button !== 0 || v.box.closest('.can-pan')) return;
  const handle = (ev.target as HTMLElement).dataset?.dir as DragKind | undefined;
  v.drag = { pointer: ev.pointerId, kind: handle ?? 'move', x: ev.clientX, y: ev.clientY, start: { ...kept.rect } };
  v.box.setPointerCapture?.(ev.pointerId);
  ev.preventDefault();
}

function onBoxMove(v: CropView, ev: PointerEvent): void {
  const drag = v.drag;
  if (!drag || drag.pointer !== ev.pointerId) return;
  const A = v.shell.displayScale();
  const [dx, dy] = [(ev.clientX - drag.x) / A, (ev.clientY - drag.y) / A];
  const next = dragRect(drag.start, drag.kind, dx, dy, kept.aspect, v.q, v.Y);
  if (!next) return;
  take(v, next);
  v.shell.markDirty();
}

function onBoxRelease(v: CropView, ev: PointerEvent): void {
  if (v.drag && v.drag.pointer === ev.pointerId) v.drag = null;
}

function build(shell: EditorShell): Panel {
  const { preview, source } = shell;
  shell.setWorkingSize(preview.naturalWidth, preview.naturalHeight);
  shell.drawPreview();
  const { q, Y } = shell.workingSize();
  if (shell.fresh) {
    kept.rect = freshCropRect(q, Y);
    kept.aspect = null;
    kept.radius = 0;
  }
  const box = shell.cropbox;
  shell.enableZoom();
  shell.enablePan((target) => target === shell.stage || target === shell.view || target === shell.canvas);
  shell.setHint('ed.hint.crop');
  box.hidden = false;
  shell.setApplyLabel('ed.save.crop');

  const view: Omit<CropView, 'controls'> = { shell, box, q, Y, scale: source.w / q, drag: null };
  const v = view as CropView;
  v.controls = buildControls(v);
  shell.on(box, 'pointerdown', (ev: PointerEvent) => onBoxDown(v, ev));
  shell.on(box, 'pointermove', (ev: PointerEvent) => onBoxMove(v, ev));
  shell.on(box, 'pointerup', (ev: PointerEvent) => onBoxRelease(v, ev));
  shell.on(box, 'pointercancel', (ev: PointerEvent) => onBoxRelease(v, ev));

  kept.rect = constrainRect(kept.rect, q, Y);
  place(v);

  return {
    apply: () => {
      const args = cropArgs(kept.rect, kept.radius, kept.aspect === 1, source.w, source.h, q);
      return invoke('save_crop', { id: shell.id, ...args });
    },
    reset: () => {
      kept.rect = freshCropRect(q, Y);
      kept.radius = 0;
      kept.aspect = null;
      v.controls.radius.set(0);
      v.controls.aspect.mark('free');
      shell.fit();
      place(v);
      shell.clearDirty();
    },
    layout: () => place(v),
  };
}

registerPanel('crop', { build });
