// The stage's arithmetic, free of the DOM so that it is tested alone: the
// fit of the picture, the pan clamp and the zoom about a point.

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 8;
export const ZOOM_STEP = 1.25;
const STAGE_MARGIN = 48;

export function clampZoom(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number.isFinite(z) ? z : ZOOM_MIN));
}

// Screen pixels per canvas pixel at zoom 1. A stage not laid out yet (width
// 0, as before the first paint) fits at 1 instead of a negative scale.
export function fitScale(stageW: number, stageH: number, q: number, Y: number): number {
  const f = Math.min((stageW - STAGE_MARGIN) / q, (stageH - STAGE_MARGIN) / Y, 1);
  return f > 0 ? f : 1;
}

export function wheelFactor(deltaY: number): number {
  return Math.exp(-deltaY * 0.0015);
}

export interface Pan {
  px: number;
  py: number;
}

export function clampPan(pan: Pan, q: number, Y: number, A: number, stageW: number, stageH: number): Pan {
  const limit = (size: number, stage: number) => Math.max(0, (size * A - stage) / 2 + 24);
  const clamp = (v: number, m: number) => Math.min(m, Math.max(-m, v));
  return { px: clamp(pan.px, limit(q, stageW)), py: clamp(pan.py, limit(Y, stageH)) };
}

export interface ViewBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function viewBox(pan: Pan, q: number, Y: number, A: number, stageW: number, stageH: number): ViewBox {
  return {
    left: (stageW - q * A) / 2 + pan.px,
    top: (stageH - Y * A) / 2 + pan.py,
    width: q * A,
    height: Y * A,
  };
}

// The pan that keeps the canvas point under (cx, cy) in place when the
// display scale goes from A to A2 (the pan clamp comes after).
export function panForZoom(
  pan: Pan,
  q: number,
  Y: number,
  A: number,
  A2: number,
  stageW: number,
  stageH: number,
  cx: number,
  cy: number,
): Pan {
  const box = viewBox(pan, q, Y, A, stageW, stageH);
  const u = (cx - box.left) / A;
  const v = (cy - box.top) / A;
  return {
    px: cx - u * A2 - (stageW - q * A2) / 2,
    py: cy - v * A2 - (stageH - Y * A2) / 2,
  };
}
