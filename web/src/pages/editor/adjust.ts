// The Adjust panel: brightness, contrast, saturation and warmth, previewed
// through the page's colour-matrix filter; Apply sends save_ops "adjust".
import { invoke } from '../../shared/bridge';
import { adjustMatrixText, applyAdjustToPixels, isNeutral, type AdjustValues } from './adjust_model';
import { section, slider, type Slider } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';

// Kept from one opening to the next while the page lives.
const kept: AdjustValues = { brightness: 0, contrast: 0, saturation: 0, warmth: 0 };

const SLIDERS: readonly [keyof AdjustValues, string][] = [
  ['brightness', 'ed.sl.bright'],
  ['contrast', 'ed.sl.contrast'],
  ['saturation', 'ed.sl.sat'],
  ['warmth', 'ed.sl.warm'],
];

const signed = (v: number) => (v > 0 ? `+${v}` : String(v));

// WebKitGTK draws no SVG reference filter on a canvas (its layer is
// composited) and its 2D context has no filter: there the same matrix is
// applied to the preview's pixels, once per frame however fast the slider moves.
const drawsReferenceFilters =
  typeof CanvasRenderingContext2D !== 'undefined' && 'filter' in CanvasRenderingContext2D.prototype;

interface PixelPreview {
  base: ImageData | null; // the preview as drawn, before any adjustment
  frame: number;
  adjusted: boolean;
}

function paintPixels(shell: EditorShell, pixels: PixelPreview): void {
  const g = shell.canvas.getContext('2d');
  if (!g || typeof g.getImageData !== 'function') return;
  const { q, Y } = shell.workingSize();
  if (!pixels.base || pixels.base.width !== q || pixels.base.height !== Y) {
    if (pixels.adjusted) shell.drawPreview();
    pixels.base = g.getImageData(0, 0, q, Y);
  }
  if (isNeutral(kept)) {
    if (pixels.adjusted) g.putImageData(pixels.base, 0, 0);
    pixels.adjusted = false;
    return;
  }
  const out = g.createImageData(q, Y);
  applyAdjustToPixels(pixels.base.data, out.data, kept);
  g.putImageData(out, 0, 0);
  pixels.adjusted = true;
}

function preview(shell: EditorShell, pixels: PixelPreview): void {
  const neutral = isNeutral(kept);
  if (!neutral) document.getElementById('adjm')?.setAttribute('values', adjustMatrixText(kept));
  if (drawsReferenceFilters) {
    shell.canvas.style.filter = neutral ? '' : 'url(#adjfx)';
    return;
  }
  cancelAnimationFrame(pixels.frame);
  pixels.frame = requestAnimationFrame(() => {
    if (shell.current()) paintPixels(shell, pixels);
  });
}

function build(shell: EditorShell): Panel {
  shell.setWorkingSize(shell.preview.naturalWidth, shell.preview.naturalHeight);
  shell.drawPreview();
  shell.enableZoom();
  shell.enablePan(() => true);
  shell.setHint('ed.hint.adjust');
  shell.setApplyLabel('ed.save.adjust');

  const pixels: PixelPreview = { base: null, frame: 0, adjusted: false };
  const rows = new Map<keyof AdjustValues, Slider>();
  for (const [name, label] of SLIDERS) {
    rows.set(
      name,
      slider(label, -100, 100, kept[name], signed, (v) => {
        kept[name] = v;
        preview(shell, pixels);
        shell.markDirty();
      }),
    );
  }
  const row = (name: keyof AdjustValues) => rows.get(name)!.el;
  shell.controls.append(
    section('ed.sec.light', row('brightness'), row('contrast')),
    section('ed.sec.color', row('saturation'), row('warmth')),
  );
  preview(shell, pixels);

  return {
    apply: () =>
      invoke('save_ops', {
        id: shell.id,
        tool: 'adjust',
        params: {
          brightness: kept.brightness,
          contrast: kept.contrast,
          saturation: kept.saturation,
          temperature: kept.warmth,
        },
      }),
    reset: () => {
      for (const [name] of SLIDERS) {
        kept[name] = 0;
        rows.get(name)!.set(0);
      }
      preview(shell, pixels);
      shell.clearDirty();
    },
    redraw: () => {
      shell.drawPreview();
      Object.assign(pixels, { base: null, adjusted: false });
      preview(shell, pixels);
    },
  };
}

registerPanel('adjust', { build });
