// The eight handles of a selection box, their hit test, the drag of one and
// the look of a selection, shared by the Redact and Annotate panels.
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Handle {
  fx: 0 | 0.5 | 1;
  fy: 0 | 0.5 | 1;
  cursor: string;
}

export const HANDLES: readonly Handle[] = [
  { fx: 0, fy: 0, cursor: 'nwse-resize' },
  { fx: 0.5, fy: 0, cursor: 'ns-resize' },
  { fx: 1, fy: 0, cursor: 'nesw-resize' },
  { fx: 1, fy: 0.5, cursor: 'ew-resize' },
  { fx: 1, fy: 1, cursor: 'nwse-resize' },
  { fx: 0.5, fy: 1, cursor: 'ns-resize' },
  { fx: 0, fy: 1, cursor: 'nesw-resize' },
  { fx: 0, fy: 0.5, cursor: 'ew-resize' },
];

export const SELECTION_COLOR = '#2f5dff';

// The first handle within `tol` of p on both axes.
export function handleAt(box: Rect, p: Point, tol: number): Handle | null {
  for (const handle of HANDLES) {
    const hx = box.x + box.w * handle.fx;
    const hy = box.y + box.h * handle.fy;
    if (Math.abs(p.x - hx) <= tol && Math.abs(p.y - hy) <= tol) return handle;
  }
  return null;
}

// The box with the sides the handle names following p, none shorter than m.
export function dragHandle(box: Rect, handle: Handle, p: Point, m: number): Rect {
  let [left, top, right, bottom] = [box.x, box.y, box.x + box.w, box.y + box.h];
  if (handle.fx === 0) left = Math.min(p.x, right - m);
  if (handle.fx === 1) right = Math.max(p.x, left + m);
  if (handle.fy === 0) top = Math.min(p.y, bottom - m);
  if (handle.fy === 1) bottom = Math.max(p.y, top + m);
  return { x: left, y: top, w: right - left, h: bottom - top };
}

export function positiveRect(r: Rect): Rect {
  return {
    x: r.w < 0 ? r.x + r.w : r.x,
    y: r.h < 0 ? r.y + r.h : r.y,
    w: Math.abs(r.w),
    h: Math.abs(r.h),
  };
}

export function contains(r: Rect, p: Point, grow = 0): boolean {
  return p.x >= r.x - grow && p.x <= r.x + r.w + grow && p.y >= r.y - grow && p.y <= r.y + r.h + grow;
}

// The box outlined, with white squares at the handles; A is the display scale.
export function drawSelection(g: CanvasRenderingContext2D, box: Rect, A: number): void {
  g.save();
  g.strokeStyle = SELECTION_COLOR;
  g.lineWidth = 1.6 / A;
  g.strokeRect(box.x, box.y, box.w, box.h);
  const side = 8 / A;
  g.fillStyle = '#ffffff';
  for (const handle of HANDLES) {
    const hx = box.x + box.w * handle.fx - side / 2;
    const hy = box.y + box.h * handle.fy - side / 2;
    g.fillRect(hx, hy, side, side);
    g.strokeRect(hx, hy, side, side);
  }
  g.restore();
}

// A ring around p: dark first, then white over it.
export function drawRing(g: CanvasRenderingContext2D, p: Point, radius: number, dark: number, light: number): void {
  g.save();
  g.beginPath();
  g.arc(p.x, p.y, radius, 0, Math.PI * 2);
  g.strokeStyle = 'rgba(20,20,20,.75)';
  g.lineWidth = dark;
  g.stroke();
  g.strokeStyle = '#ffffff';
  g.lineWidth = light;
  g.stroke();
  g.restore();
}

// The preview pixel under the pointer: the pointer's place on the canvas over
// the display scale A, times preview width / working width.
export function pointerPoint(canvas: HTMLElement, e: { clientX: number; clientY: number }, A: number, k = 1): Point {
  const r = canvas.getBoundingClientRect();
  return { x: ((e.clientX - r.left) / A) * k, y: ((e.clientY - r.top) / A) * k };
}
