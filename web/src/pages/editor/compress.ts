// The Compress panel: a longest edge and a quality, an estimate of the
// output's size 200 ms after the last change, and Apply sending save_compress.
import { invoke } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import { estimateLine, type CompressEstimate } from './compress_model';
import { section, segmented, slider } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';

export const ESTIMATE_DELAY_MS = 200;

// Kept from one opening to the next while the page lives.
const kept = { quality: 75, maxEdge: 0 };

const EDGES = [
  { value: 0, label: 'ed.orig' },
  { value: 3840, label: '4K' },
  { value: 2560, label: '2560' },
  { value: 1920, label: '1920' },
  { value: 1280, label: '1280' },
];

const QUALITIES = [
  { value: 60, label: 'ed.q.small' },
  { value: 75, label: 'ed.q.balanced' },
  { value: 88, label: 'ed.q.high' },
];

const qualityMark = (q: number) => (QUALITIES.some((c) => c.value === q) ? q : null);

// Every request carries a number; only the answer to the latest one is
// shown, so a slow answer can neither enable nor disable Apply wrongly.
let sequence = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

function build(shell: EditorShell): Panel {
  shell.setWorkingSize(shell.preview.naturalWidth, shell.preview.naturalHeight);
  shell.drawPreview();
  shell.enableZoom();
  shell.enablePan(() => true);
  shell.setHint(null);
  shell.setApplyLabel('ed.save.compress');

  const estimate = () => {
    clearTimeout(timer);
    const mine = ++sequence;
    timer = setTimeout(() => {
      if (!shell.current()) return;
      const args = { id: shell.id, quality: kept.quality, maxEdge: kept.maxEdge };
      invoke<CompressEstimate>('compress_estimate', args).then(
        (answer) => {
          if (mine !== sequence || !shell.current() || typeof answer !== 'object' || !answer) return;
          const line = estimateLine(answer, t);
          shell.setInfo(line.text);
          shell.setApplyEnabled(line.applyEnabled);
        },
        () => {},
      );
    }, ESTIMATE_DELAY_MS);
  };

  const edge = segmented(EDGES, kept.maxEdge, (value) => {
    kept.maxEdge = value;
    shell.markDirty();
    estimate();
  });
  const slide = slider('ed.sl.quality', 40, 95, kept.quality, String, (v) => {
    kept.quality = v;
    preset.mark(qualityMark(v));
    shell.markDirty();
    estimate();
  });
  const preset = segmented(QUALITIES, qualityMark(kept.quality), (value) => {
    kept.quality = value;
    slide.set(value);
    shell.markDirty();
    estimate();
  });

  shell.controls.append(section('ed.sec.edge', edge.el), section('ed.sec.quality', slide.el, preset.el));
  estimate();

  return {
    apply: () => invoke('save_compress', { id: shell.id, quality: kept.quality, maxEdge: kept.maxEdge }),
    reset: () => {
      kept.quality = 75;
      kept.maxEdge = 0;
      edge.mark(0);
      slide.set(75);
      preset.mark(75);
      shell.fit();
      shell.clearDirty();
      estimate();
    },
    redraw: shell.drawPreview,
  };
}

registerPanel('compress', {
  build,
  forget: () => {
    clearTimeout(timer);
    sequence++;
  },
});
