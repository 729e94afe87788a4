// The Adjust panel: brightness, contrast, saturation and warmth, previewed
// through the page's colour-matrix filter; Apply sends save_ops "adjust".
import { invoke } from '../bridge';
import { adjustMatrixText, isNeutral, type AdjustValues } from './arithmetic';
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

function preview(canvas: HTMLCanvasElement): void {
  if (isNeutral(kept)) {
    canvas.style.filter = '';
    return;
  }
  document.getElementById('adjm')?.setAttribute('values', adjustMatrixText(kept));
  canvas.style.filter = 'url(#adjfx)';
}

function build(shell: EditorShell): Panel {
  shell.setWorkingSize(shell.preview.naturalWidth, shell.preview.naturalHeight);
  shell.drawPreview();
  shell.enableZoom();
  shell.enablePan(() => true);
  shell.setHint('ed.hint.adjust');
  shell.setApplyLabel('ed.save.adjust');

  const rows = new Map<keyof AdjustValues, Slider>();
  for (const [name, label] of SLIDERS) {
    rows.set(name, slider(label, -100, 100, kept[name], signed, (v) => {
      kept[name] = v;
      preview(shell.canvas);
      shell.markDirty();
    }));
  }
  const row = (name: keyof AdjustValues) => rows.get(name)!.el;
  shell.controls.append(
    section('ed.sec.light', row('brightness'), row('contrast')),
    section('ed.sec.color', row('saturation'), row('warmth')),
  );
  preview(shell.canvas);

  return {
    apply: () =>
      invoke('save_ops', {
        id: shell.id,
        tool: 'adjust',
        params: { brightness: kept.brightness, contrast: kept.contrast, saturation: kept.saturation, temperature: kept.warmth },
      }),
    reset: () => {
      for (const [name] of SLIDERS) {
        kept[name] = 0;
        rows.get(name)!.set(0);
      }
      preview(shell.canvas);
      shell.clearDirty();
    },
    redraw: shell.drawPreview,
  };
}

registerPanel('adjust', { build });
