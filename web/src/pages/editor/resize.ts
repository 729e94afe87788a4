// The Resize panel: a scale, a longest edge or an exact size with an aspect
// lock; the preview takes the output's proportions. Apply sends save_resize.
import { invoke } from '../../shared/bridge';
import {
  MAX_SIDE,
  heightFromWidth,
  longestEdgeSize,
  resizePreviewScale,
  scaledSize,
  typedSide,
  widthFromHeight,
  type Size,
} from './resize_model';
import { numberInput, section, segmented, sizeRow } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';
import { t } from '../../shared/i18n';

// Kept through a language change, started afresh at every opening.
const kept = { w: 1, h: 1, lock: true, scale: 100 as number | null, edge: null as number | null };

const SCALES = [100, 75, 50, 25, 10].map((p) => ({ value: p, label: `${p}%` }));
const EDGES = [
  { value: 0, label: 'ed.pick' },
  ...[4096, 2560, 1920, 1280, 1080, 640].map((n) => ({ value: n, label: n === 4096 ? '4K' : String(n) })),
];

function build(shell: EditorShell): Panel {
  const { preview, source } = shell;
  const aspect = source.w / source.h;
  if (shell.fresh) {
    Object.assign(kept, { w: source.w, h: source.h, lock: true, scale: 100, edge: null });
  }
  shell.enableZoom();
  shell.enablePan(() => true);
  shell.setHint('ed.hint.resize');
  shell.setApplyLabel('ed.save.resize');

  const width = numberInput('w', 1, MAX_SIDE);
  const height = numberInput('h', 1, MAX_SIDE);
  const lockBox = document.createElement('input');
  lockBox.type = 'checkbox';
  lockBox.name = 'lock';
  const lockLabel = document.createElement('label');
  lockLabel.className = 'ed-lock';
  lockLabel.title = t('ed.lock.tip');
  lockLabel.append(lockBox, document.createTextNode(` ${t('ed.lock')}`));

  // The working size follows the output's shape; the preview is stretched into it.
  const show = () => {
    const v = resizePreviewScale(preview.naturalWidth, preview.naturalHeight, kept.w, kept.h);
    shell.setWorkingSize(kept.w * v, kept.h * v);
    shell.drawPreview();
    shell.setInfo(`${source.w} × ${source.h} → ${kept.w} × ${kept.h}`);
    width.value = String(kept.w);
    height.value = String(kept.h);
    lockBox.checked = kept.lock;
  };
  const take = (size: Size, from: { scale?: number; edge?: number }) => {
    kept.w = size.w;
    kept.h = size.h;
    kept.scale = from.scale ?? null;
    kept.edge = from.edge ?? null;
    if (from.scale === undefined) scale.mark(null);
    if (from.edge === undefined) edge.mark(null);
    shell.markDirty();
    show();
  };

  const scale = segmented(SCALES, kept.scale, (p) => take(scaledSize(p, source.w, source.h), { scale: p }));
  const edge = segmented(EDGES, kept.edge, (n) => {
    if (n === 0) {
      edge.mark(kept.edge);
      return;
    }
    take(longestEdgeSize(n, source.w, source.h), { edge: n });
  });

  width.addEventListener('change', () => {
    const w = typedSide(width.value);
    take({ w, h: kept.lock ? heightFromWidth(w, aspect) : kept.h }, {});
  });
  height.addEventListener('change', () => {
    const h = typedSide(height.value);
    take({ w: kept.lock ? widthFromHeight(h, aspect) : kept.w, h }, {});
  });
  lockBox.addEventListener('change', () => {
    kept.lock = lockBox.checked;
    if (kept.lock) take({ w: kept.w, h: heightFromWidth(kept.w, aspect) }, {});
    else shell.markDirty();
  });

  shell.controls.append(
    section('ed.sec.scale', scale.el),
    section('ed.sec.edge', edge.el),
    section('ed.sec.exact', sizeRow(width, height, lockLabel)),
  );
  show();

  return {
    apply: () => invoke('save_resize', { id: shell.id, w: kept.w, h: kept.h }),
    reset: () => {
      Object.assign(kept, { w: source.w, h: source.h, lock: true, scale: 100, edge: null });
      scale.mark(100);
      edge.mark(null);
      show();
      shell.clearDirty();
    },
    redraw: shell.drawPreview,
  };
}

registerPanel('resize', { build });
