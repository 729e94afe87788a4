// The Compress panel's arithmetic, free of the DOM so that it is tested
// alone: the info line under the quality slider.

export interface CompressEstimate {
  size: number;
  orig: number;
  smaller: boolean;
  ext: string;
}

export function formatBytes(size: number): string {
  if (size >= 1048576) return `${(size / 1048576).toFixed(2)} MB`;
  return `${Math.max(1, Math.round(size / 1024))} KB`;
}

export function savingPercent(size: number, orig: number): number {
  return orig > 0 ? Math.floor((1 - size / orig) * 100) : 0;
}

export interface EstimateLine {
  text: string;
  applyEnabled: boolean;
}

// translate: the page's t(), passed in so that this stays free of the page.
export function estimateLine(
  est: CompressEstimate,
  translate: (key: string, params?: Record<string, unknown>) => string,
): EstimateLine {
  if (!est.smaller) return { text: translate('ed.comp.optimal'), applyEnabled: false };
  const p = savingPercent(est.size, est.orig);
  const saving = p >= 1 ? translate('ed.comp.smaller', { pct: p }) : translate('ed.comp.smaller1');
  const ext = String(est.ext).toUpperCase();
  return { text: `${formatBytes(est.orig)} → ~${formatBytes(est.size)} ${ext} · ${saving}`, applyEnabled: true };
}
