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
import { numberInput, section, segmented, sizeRow, slider } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';

// Kept through a language change, started afresh at every opening.
const kept = { rect: { x: 0, y: 0, w: 1, h: 1 } as Rect, aspect: null as number | null, radius: 0 };

const ZOOM_CHOICES = [
  { value: 'fit', label: 'ed.zoom.fit' },
  { value: '100', label: '100%' },
  { value: '200', label: '200%' },
] as const;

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
  const e = source.w / q;
  const box = shell.cropbox;
  shell.enableZoom();
  shell.enablePan((target) => target === shell.stage || target === shell.view || target === shell.canvas);
  shell.setHint('ed.hint.crop');
  box.hidden = false;
  shell.setApplyLabel('ed.save.crop');

  const width = numberInput('w', 1);
  const height = numberInput('h', 1);

  const place = () => {
    const A = shell.displayScale();
    const r = kept.rect;
    box.style.left = `${r.x * A}px`;
    box.style.top = `${r.y * A}px`;
    box.style.width = `${r.w * A}px`;
    box.style.height = `${r.h * A}px`;
    box.style.borderRadius = `${cornerRadius(kept.radius, r) * A}px`;
    width.value = String(Math.round(r.w * e));
    height.value = String(Math.round(r.h * e));
  };
  const take = (r: Rect) => {
    kept.rect = r;
    place();
  };

  const choices = ASPECTS.map((c) => ({ value: c.value, label: c.label }));
  const aspect = segmented(choices, markedAspect(kept.aspect, q, Y), (value) => {
    const choice = ASPECTS.find((c) => c.value === value)!;
    kept.aspect = aspectRatioOf(choice, q, Y);
    if (kept.aspect !== null) take(applyAspect(kept.rect, kept.aspect, q, Y));
    shell.markDirty();
  });

  width.addEventListener('change', () => {
    take(rectFromWidthInput(kept.rect, Number(width.value), e, kept.aspect, q, Y));
    shell.markDirty();
  });
  height.addEventListener('change', () => {
    take(rectFromHeightInput(kept.rect, Number(height.value), e, kept.aspect, q, Y));
    shell.markDirty();
  });

  const radius = slider('ed.sl.radius', 0, 50, kept.radius, (v) => `${v}%`, (v) => {
    kept.radius = v;
    place();
    shell.markDirty();
  });

  const zoom = segmented(ZOOM_CHOICES, null, (value) => {
    if (value === 'fit') shell.fit();
    else shell.zoomTo(Number(value) / 100 / shell.fitScale());
  });

  shell.controls.append(
    section('ed.sec.aspect', aspect.el),
    section('ed.sec.size', sizeRow(width, height)),
    section('ed.sec.corners', radius.el),
    section('ed.sec.zoom', zoom.el),
  );

  // Dragging the box: a handle resizes in its direction, the rest moves it.
  let drag: { pointer: number; kind: DragKind; x: number; y: number; start: Rect } | null = null;
  shell.on(box, 'pointerdown', (ev: PointerEvent) => {
    if (ev.button !== 0 || box.closest('.can-pan')) return;
    const handle = (ev.target as HTMLElement).dataset?.dir as DragKind | undefined;
    drag = { pointer: ev.pointerId, kind: handle ?? 'move', x: ev.clientX, y: ev.clientY, start: { ...kept.rect } };
    box.setPointerCapture?.(ev.pointerId);
    ev.preventDefault();
  });
  shell.on(box, 'pointermove', (ev: PointerEvent) => {
    if (!drag || drag.pointer !== ev.pointerId) return;
    const A = shell.displayScale();
    const [dx, dy] = [(ev.clientX - drag.x) / A, (ev.clientY - drag.y) / A];
    const next = dragRect(drag.start, drag.kind, dx, dy, kept.aspect, q, Y);
    if (!next) return;
    take(next);
    shell.markDirty();
  });
  const end = (ev: PointerEvent) => {
    if (drag && drag.pointer === ev.pointerId) drag = null;
  };
  shell.on(box, 'pointerup', end);
  shell.on(box, 'pointercancel', end);

  kept.rect = constrainRect(kept.rect, q, Y);
  place();

  return {
    apply: () => {
      const args = cropArgs(kept.rect, kept.radius, kept.aspect === 1, source.w, source.h, q);
      return invoke('save_crop', { id: shell.id, ...args });
    },
    reset: () => {
      kept.rect = freshCropRect(q, Y);
      kept.radius = 0;
      kept.aspect = null;
      radius.set(0);
      aspect.mark('free');
      shell.fit();
      place();
      shell.clearDirty();
    },
    layout: place,
  };
}

registerPanel('crop', { build });
