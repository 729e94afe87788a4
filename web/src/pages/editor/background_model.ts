// The Add background panel's fills and the geometry of its composition:
// the canvas size for a padding and a ratio, the cover placement, the
// gradient line and the picture's frame with its shadow.

export type Category = 'abstract' | 'glass' | 'grad' | 'mesh' | 'solid' | 'none';

export interface GlassPreset {
  key: string;
  tint: string;
  blur: number;
  saturation: number;
}
export interface GradientPreset {
  key: string;
  stops: readonly string[];
  angle: number;
}
export interface MeshBlob {
  fx: number;
  fy: number;
  r: number;
  color: string;
}
export interface MeshPreset {
  key: string;
  base: string;
  blobs: readonly MeshBlob[];
}

export const GLASS: readonly GlassPreset[] = [
  { key: 'ed.bg.frost', tint: 'rgba(255,255,255,.28)', blur: 0.06, saturation: 1.4 },
  { key: 'ed.bg.smoke', tint: 'rgba(10,12,16,.42)', blur: 0.06, saturation: 1.2 },
  { key: 'ed.bg.vivid', tint: 'rgba(255,255,255,.08)', blur: 0.05, saturation: 2 },
  { key: 'ed.bg.amber', tint: 'rgba(255,150,40,.28)', blur: 0.07, saturation: 1.3 },
  { key: 'ed.bg.ocean', tint: 'rgba(40,110,255,.26)', blur: 0.07, saturation: 1.3 },
  { key: 'ed.bg.rose', tint: 'rgba(255,90,150,.24)', blur: 0.07, saturation: 1.3 },
];

export const GRADIENTS: readonly GradientPreset[] = [
  { key: 'ed.bg.sunset', stops: ['#ff9a3c', '#ff5e62', '#c33b8f'], angle: 135 },
  { key: 'ed.bg.ocean', stops: ['#2bc0e4', '#3a6cf4', '#4b2bd6'], angle: 135 },
  { key: 'ed.bg.peach', stops: ['#ffd3a5', '#fd6585'], angle: 160 },
  { key: 'ed.bg.lavender', stops: ['#c3b1f8', '#7f7fd5', '#5560c9'], angle: 135 },
  { key: 'ed.bg.mint', stops: ['#b8f5d4', '#3ec8a0', '#1a8f86'], angle: 140 },
  { key: 'ed.bg.citrus', stops: ['#fff27a', '#ffb224', '#ff6a1a'], angle: 135 },
  { key: 'ed.bg.candy', stops: ['#fbc2eb', '#a6c1ee'], angle: 135 },
  { key: 'ed.bg.midnight', stops: ['#232946', '#121629', '#0b0d17'], angle: 160 },
  { key: 'ed.bg.forest', stops: ['#a8e063', '#56ab2f', '#1d6b3a'], angle: 135 },
  { key: 'ed.bg.ember', stops: ['#2a0f05', '#a3360b', '#ff8a2a'], angle: 120 },
  { key: 'ed.bg.slate', stops: ['#e6e9f0', '#b6bfcc', '#7d8796'], angle: 160 },
  { key: 'ed.bg.noir', stops: ['#3a3a3a', '#0e0e0e'], angle: 160 },
];

const blob = (fx: number, fy: number, r: number, color: string): MeshBlob => ({ fx, fy, r, color });

export const MESHES: readonly MeshPreset[] = [
  {
    key: 'ed.bg.aurora',
    base: '#0b1026',
    blobs: [blob(0.15, 0.2, 0.7, '#3cf0c5'), blob(0.85, 0.25, 0.65, '#7a5cff'), blob(0.5, 0.95, 0.8, '#ff4fa0')],
  },
  {
    key: 'ed.bg.dawn',
    base: '#ffe9d6',
    blobs: [blob(0.1, 0.1, 0.7, '#ffb47a'), blob(0.9, 0.2, 0.6, '#ff7aa8'), blob(0.6, 1, 0.8, '#ffd76a')],
  },
  {
    key: 'ed.bg.lagoon',
    base: '#dff7ff',
    blobs: [blob(0.2, 0.9, 0.7, '#4fd1ff'), blob(0.85, 0.1, 0.7, '#7cf2c0'), blob(0.5, 0.4, 0.5, '#9fb6ff')],
  },
  {
    key: 'ed.bg.dusk',
    base: '#1a1033',
    blobs: [blob(0.1, 0.9, 0.8, '#ff6a1a'), blob(0.9, 0.1, 0.7, '#5b3cff'), blob(0.6, 0.6, 0.5, '#ff3d7f')],
  },
  {
    key: 'ed.bg.bloom',
    base: '#fff4fb',
    blobs: [blob(0.2, 0.2, 0.6, '#ffb3d9'), blob(0.8, 0.8, 0.7, '#b3c7ff'), blob(0.8, 0.15, 0.5, '#ffe0a3')],
  },
  {
    key: 'ed.bg.neon',
    base: '#050510',
    blobs: [blob(0.2, 0.3, 0.6, '#00e5ff'), blob(0.8, 0.7, 0.7, '#ff00c8'), blob(0.5, 0.05, 0.5, '#fffb00')],
  },
];

export const SOLID_SWATCHES = [
  '#ffffff',
  '#f2ede6',
  '#e9edf2',
  '#111111',
  '#0a0a0a',
  '#ffb224',
  '#ff6a1a',
  '#2563eb',
  '#16a34a',
  '#7c3aed',
  '#db2777',
  '#64748b',
] as const;
export const CUSTOM_START = '#ffb224';

export const CATEGORIES: readonly { value: Category; label: string }[] = [
  { value: 'abstract', label: 'ed.bg.cat.abstract' },
  { value: 'glass', label: 'ed.bg.cat.glass' },
  { value: 'grad', label: 'ed.bg.cat.grad' },
  { value: 'mesh', label: 'ed.bg.cat.mesh' },
  { value: 'solid', label: 'ed.bg.cat.solid' },
  { value: 'none', label: 'ed.bg.cat.none' },
];

export const RATIOS: readonly { value: string; label: string }[] = [
  { value: 'auto', label: 'ed.ratio.auto' },
  ...['1:1', '4:3', '16:9', '9:16', '4:5'].map((r) => ({ value: r, label: r })),
];

// A fill is named by its category and the preset within it: one key can
// name presets of two categories.
export type Fill =
  | { cat: 'abstract'; index: number }
  | { cat: 'glass' | 'grad' | 'mesh'; index: number }
  | { cat: 'solid'; color: string }
  | { cat: 'none' };

export const FROST: Fill = { cat: 'glass', index: 0 };

export function sameFill(a: Fill, b: Fill): boolean {
  if (a.cat !== b.cat) return false;
  if (a.cat === 'solid' && b.cat === 'solid') return a.color.toLowerCase() === b.color.toLowerCase();
  if ('index' in a && 'index' in b) return a.index === b.index;
  return true;
}

export interface FrameValues {
  padding: number;
  corners: number;
  shadow: number;
  ratio: string;
  edge: boolean;
}

export const FRAME_START: FrameValues = { padding: 10, corners: 16, shadow: 30, ratio: 'auto', edge: true };

export function canvasSize(w: number, h: number, padding: number, ratio: string): { W: number; H: number } {
  const pad = (Math.min(w, h) * padding) / 100;
  let W = w + 2 * pad;
  let H = h + 2 * pad;
  const match = /^(\d+):(\d+)$/.exec(ratio);
  if (match) {
    const [a, b] = [Number(match[1]), Number(match[2])];
    if (W / H < a / b) W = (H * a) / b;
    else H = (W * b) / a;
  }
  return { W: Math.round(W), H: Math.round(H) };
}

// A pw × ph picture scaled by factor × cover scale and centred on W × H.
export function coverRect(pw: number, ph: number, W: number, H: number, factor = 1) {
  const k = Math.max(W / pw, H / ph) * factor;
  return { x: (W - pw * k) / 2, y: (H - ph * k) / 2, w: pw * k, h: ph * k };
}

// The gradient's line through the centre at angle − 90 degrees.
export function gradientLine(W: number, H: number, angle: number) {
  const theta = ((angle - 90) * Math.PI) / 180;
  const length = Math.abs(W * Math.cos(theta)) + Math.abs(H * Math.sin(theta));
  const dx = (Math.cos(theta) * length) / 2;
  const dy = (Math.sin(theta) * length) / 2;
  return { x0: W / 2 - dx, y0: H / 2 - dy, x1: W / 2 + dx, y1: H / 2 + dy };
}

export interface Frame {
  x: number;
  y: number;
  radius: number;
  shadow: { color: string; blur: number; offsetY: number } | null;
  edgeWidth: number;
}

export function frameOf(w: number, h: number, W: number, H: number, v: FrameValues): Frame {
  const o = Math.min(w, h);
  return {
    x: (W - w) / 2,
    y: (H - h) / 2,
    radius: (v.corners / 100) * o * 0.5,
    shadow:
      v.shadow > 0
        ? {
            color: `rgba(0, 0, 0, ${0.18 + v.shadow / 250})`,
            blur: (o * v.shadow) / 400,
            offsetY: (o * v.shadow) / 1600,
          }
        : null,
    edgeWidth: Math.max(1, o / 600),
  };
}

export function glassBlurPx(W: number, H: number, blur: number): number {
  return Math.round(Math.max(W, H) * blur);
}

// A background's name from its file: the first character upper-cased.
export function backgroundName(name: string): string {
  return name ? name.charAt(0).toUpperCase() + name.slice(1) : name;
}
