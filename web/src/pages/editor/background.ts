// The Add background panel: the picture set on a larger canvas over a fill
// (an installed picture, a blurred glass copy of itself, a gradient, a mesh,
// a colour or nothing) with rounded corners, a shadow and a light edge.
// Apply describes the composition with save_ops "bg": the frame's values and
// the fill's own preset values, which the program draws at full size as
// compose draws them here.
import { ignore, invoke } from '../../shared/bridge';
import { t } from '../../shared/i18n';
import { blurPath, scriptBlurCanvas } from './blur';
import {
  backgroundName,
  canvasSize,
  CATEGORIES,
  coverRect,
  CUSTOM_START,
  frameOf,
  FRAME_START,
  FROST,
  glassBlurPx,
  GLASS,
  gradientLine,
  GRADIENTS,
  MESHES,
  RATIOS,
  sameFill,
  SOLID_SWATCHES,
  type Category,
  type Fill,
  type FrameValues,
} from './background_model';
import { section, segmented, slider, type Segmented, type Slider } from './controls';
import { registerPanel, type EditorShell, type Panel } from './panel';
import { swatches, type Swatches } from './swatches';

type Picture = CanvasImageSource;

interface Background {
  name: string; // as shown
  file: string; // as the program lists it
  picture: HTMLImageElement;
}

// Kept across openings and through a language change while the page lives.
const values: FrameValues & { fill: Fill; custom: string } = { ...FRAME_START, fill: FROST, custom: CUSTOM_START };

// The installed backgrounds: null while they load, empty when there are none
// or one of them does not decode.
let backgrounds: Background[] | null = null;
const whenLoaded: (() => void)[] = [];

function decodeWebp(b64: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('undecodable background'));
    img.src = `data:image/webp;base64,${b64}`;
  });
}

function loadBackgrounds(): void {
  invoke<{ name?: unknown; b64?: unknown }[]>('abstract_bgs', {})
    .then((list) =>
      Promise.all(
        (Array.isArray(list) ? list : []).map(async (entry) => ({
          name: backgroundName(String(entry.name ?? '')),
          file: String(entry.name ?? ''),
          picture: await decodeWebp(String(entry.b64 ?? '')),
        })),
      ),
    )
    .catch(() => [] as Background[])
    .then((list) => {
      backgrounds = list;
      for (const callback of whenLoaded.splice(0)) callback();
    })
    .catch(ignore);
}

// ---------------------------------------------------------------------------
// Drawing.

function newCanvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

function roundedPath(g: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  g.beginPath();
  g.moveTo(x + radius, y);
  g.arcTo(x + w, y, x + w, y + h, radius);
  g.arcTo(x + w, y + h, x, y + h, radius);
  g.arcTo(x, y + h, x, y, radius);
  g.arcTo(x, y, x + w, y, radius);
  g.closePath();
}

function drawGlass(g: CanvasRenderingContext2D, P: Picture, w: number, h: number, W: number, H: number, index: number) {
  const preset = GLASS[index];
  const place = coverRect(w, h, W, H, 1.15);
  const radius = glassBlurPx(W, H, preset.blur);
  if (blurPath() === 'filter') {
    g.save();
    g.filter = `blur(${radius}px) saturate(${preset.saturation})`;
    g.drawImage(P, place.x, place.y, place.w, place.h);
    g.restore();
  } else {
    const layer = newCanvas(W, H);
    layer.getContext('2d')?.drawImage(P, place.x, place.y, place.w, place.h);
    const blurred = scriptBlurCanvas(layer, radius, preset.saturation);
    if (blurred) g.drawImage(blurred, 0, 0);
  }
  g.fillStyle = preset.tint;
  g.fillRect(0, 0, W, H);
}

// The fill over a W × H canvas; P (w × h) is the picture a glass fill copies.
function drawFill(g: CanvasRenderingContext2D, fill: Fill, P: Picture, w: number, h: number, W: number, H: number) {
  switch (fill.cat) {
    case 'solid':
      g.fillStyle = fill.color;
      g.fillRect(0, 0, W, H);
      return;
    case 'abstract': {
      const bg = backgrounds?.[fill.index];
      if (!bg) return;
      const place = coverRect(bg.picture.naturalWidth || 1, bg.picture.naturalHeight || 1, W, H);
      g.drawImage(bg.picture, place.x, place.y, place.w, place.h);
      return;
    }
    case 'grad': {
      const preset = GRADIENTS[fill.index];
      const line = gradientLine(W, H, preset.angle);
      const gradient = g.createLinearGradient(line.x0, line.y0, line.x1, line.y1);
      preset.stops.forEach((stop, i) => gradient.addColorStop(i / (preset.stops.length - 1), stop));
      g.fillStyle = gradient;
      g.fillRect(0, 0, W, H);
      return;
    }
    case 'mesh': {
      const preset = MESHES[fill.index];
      g.fillStyle = preset.base;
      g.fillRect(0, 0, W, H);
      for (const blob of preset.blobs) {
        const [x, y] = [blob.fx * W, blob.fy * H];
        const gradient = g.createRadialGradient(x, y, 0, x, y, blob.r * Math.max(W, H));
        gradient.addColorStop(0, blob.color);
        gradient.addColorStop(1, `${blob.color}00`);
        g.fillStyle = gradient;
        g.fillRect(0, 0, W, H);
      }
      return;
    }
    case 'glass':
      drawGlass(g, P, w, h, W, H, fill.index);
      return;
    case 'none':
      return;
  }
}

// The picture P (w × h) composed on its new canvas.
export function compose(P: Picture, w: number, h: number, v: FrameValues, fill: Fill): HTMLCanvasElement {
  const { W, H } = canvasSize(w, h, v.padding, v.ratio);
  const out = newCanvas(W, H);
  const g = out.getContext('2d');
  if (!g) return out;
  drawFill(g, fill, P, w, h, W, H);
  const frame = frameOf(w, h, W, H, v);
  if (frame.shadow) {
    g.save();
    g.shadowColor = frame.shadow.color;
    g.shadowBlur = frame.shadow.blur;
    g.shadowOffsetY = frame.shadow.offsetY;
    g.fillStyle = '#000000';
    roundedPath(g, frame.x, frame.y, w, h, frame.radius);
    g.fill();
    g.restore();
  }
  g.save();
  roundedPath(g, frame.x, frame.y, w, h, frame.radius);
  g.clip();
  g.clearRect(frame.x, frame.y, w, h);
  g.drawImage(P, frame.x, frame.y, w, h);
  g.restore();
  if (v.edge && fill.cat !== 'none') {
    const lw = frame.edgeWidth;
    g.save();
    g.lineWidth = lw;
    g.strokeStyle = 'rgba(255, 255, 255, 0.35)';
    roundedPath(g, frame.x + lw / 2, frame.y + lw / 2, w - lw, h - lw, Math.max(0, frame.radius - lw / 2));
    g.stroke();
    g.restore();
  }
  return out;
}

// The fill as the program draws it: the preset's own values, never an index
// into the page's tables. A background that is not loaded draws nothing, as
// drawFill draws nothing for it.
export function fillParams(fill: Fill): Record<string, unknown> {
  switch (fill.cat) {
    case 'solid':
      return { cat: 'solid', color: fill.color };
    case 'abstract': {
      const bg = backgrounds?.[fill.index];
      return bg ? { cat: 'abstract', name: bg.file } : { cat: 'abstract' };
    }
    case 'grad': {
      const { stops, angle } = GRADIENTS[fill.index];
      return { cat: 'grad', stops: [...stops], angle };
    }
    case 'mesh': {
      const { base, blobs } = MESHES[fill.index];
      return { cat: 'mesh', base, blobs: blobs.map((b) => ({ ...b })) };
    }
    case 'glass': {
      const { tint, blur, saturation } = GLASS[fill.index];
      return { cat: 'glass', tint, blur, saturation };
    }
    case 'none':
      return { cat: 'none' };
  }
}

// ---------------------------------------------------------------------------
// Tiles.

export const TILE_W = 72;
export const TILE_H = 52;

function drawChecker(g: CanvasRenderingContext2D): void {
  g.fillStyle = '#2a2a2a';
  for (let y = 0, row = 0; y < TILE_H; y += 8, row++) {
    for (let x = row % 2 === 0 ? 0 : 8; x < TILE_W; x += 16) g.fillRect(x, y, 8, 8);
  }
}

interface TileSpec {
  fill: Fill;
  name: string;
}

function tilesOf(cat: Category): TileSpec[] | null {
  const table: Record<Category, () => TileSpec[] | null> = {
    abstract: () =>
      backgrounds && backgrounds.map((bg, index) => ({ fill: { cat: 'abstract', index }, name: bg.name })),
    glass: () => GLASS.map((p, index) => ({ fill: { cat: 'glass', index }, name: t(p.key) })),
    grad: () => GRADIENTS.map((p, index) => ({ fill: { cat: 'grad', index }, name: t(p.key) })),
    mesh: () => MESHES.map((p, index) => ({ fill: { cat: 'mesh', index }, name: t(p.key) })),
    solid: () => [],
    none: () => [{ fill: { cat: 'none' }, name: t('ed.bg.transparent') }],
  };
  return table[cat]();
}

// ---------------------------------------------------------------------------
// The panel.

interface BackgroundControls {
  categories: Segmented<Category>;
  tiles: HTMLElement;
  note: HTMLElement;
  solid: Swatches;
  padding: Slider;
  corners: Slider;
  shadow: Slider;
  edge: HTMLInputElement;
  ratio: Segmented<string>;
}

interface BackgroundView {
  shell: EditorShell;
  preview: HTMLImageElement;
  pw: number;
  ph: number;
  glassWorks: boolean;
  // The category whose tiles are shown.
  shown: Category;
  tileButtons: { fill: Fill; el: HTMLButtonElement }[];
  controls: BackgroundControls;
}

function redraw(v: BackgroundView): void {
  const { shell } = v;
  const out = compose(v.preview, v.pw, v.ph, values, values.fill);
  const { q, Y } = shell.workingSize();
  if (out.width !== q || out.height !== Y) shell.setWorkingSize(out.width, out.height);
  const g = shell.canvas.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, out.width, out.height);
  g.drawImage(out, 0, 0);
}

function choose(v: BackgroundView, fill: Fill): void {
  values.fill = fill;
  v.shell.markDirty();
  markTiles(v);
  v.controls.solid.mark(fill.cat === 'solid' ? fill.color : null);
  redraw(v);
}

function markTiles(v: BackgroundView): void {
  for (const tile of v.tileButtons) {
    const on = sameFill(tile.fill, values.fill);
    tile.el.classList.toggle('on', on);
    tile.el.setAttribute('aria-pressed', String(on));
  }
}

function tileButton(v: BackgroundView, spec: TileSpec): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'ed-tile';
  // Names of installed backgrounds come from file names: text only.
  button.title = spec.name;
  button.setAttribute('aria-label', spec.name);
  const canvas = newCanvas(TILE_W, TILE_H);
  const g = canvas.getContext('2d');
  if (g) {
    if (spec.fill.cat === 'none') drawChecker(g);
    else drawFill(g, spec.fill, v.preview, v.pw, v.ph, TILE_W, TILE_H);
  }
  const label = document.createElement('span');
  label.textContent = spec.name;
  button.append(canvas, label);
  if (spec.fill.cat === 'glass' && !v.glassWorks) button.disabled = true;
  button.addEventListener('click', () => choose(v, spec.fill));
  return button;
}

function show(v: BackgroundView, cat: Category): void {
  const { categories, solid, tiles, note } = v.controls;
  v.shown = cat;
  categories.mark(cat);
  solid.el.hidden = cat !== 'solid';
  tiles.hidden = cat === 'solid';
  const specs = tilesOf(cat);
  v.tileButtons = (specs ?? []).map((spec) => ({ fill: spec.fill, el: tileButton(v, spec) }));
  tiles.replaceChildren(...v.tileButtons.map((tile) => tile.el));
  note.hidden = !(cat === 'abstract' && (specs === null || specs.length === 0));
  note.textContent = specs === null ? t('ed.loading') : t('ed.bg.notinstalled');
  if (specs === null) {
    whenLoaded.push(() => {
      if (v.shell.current() && v.shown === cat) show(v, cat);
    });
  }
  markTiles(v);
  const first = v.tileButtons[0];
  const automatic = (cat === 'abstract' && sameFill(values.fill, FROST)) || cat === 'none';
  if (automatic && first && !sameFill(values.fill, first.fill)) choose(v, first.fill);
}

function frameChange(v: BackgroundView, next: Partial<FrameValues>): void {
  Object.assign(values, next);
  v.shell.markDirty();
  redraw(v);
}

function buildControls(v: BackgroundView): BackgroundControls {
  const categories = segmented(CATEGORIES, v.shown, (cat) => show(v, cat));
  const tiles = document.createElement('div');
  tiles.className = 'ed-tiles';
  const note = document.createElement('p');
  note.className = 'ed-note';
  const solidColor = values.fill.cat === 'solid' ? values.fill.color : null;
  const solid = swatches(SOLID_SWATCHES, solidColor, (color) => choose(v, { cat: 'solid', color }), {
    titleKey: 'ed.bg.custom',
    value: values.custom,
    onInput: (color) => {
      values.custom = color;
      choose(v, { cat: 'solid', color });
    },
  });
  const percent = (value: number) => `${value}%`;
  const padding = slider('ed.sl.padding', 0, 40, values.padding, percent, (value) =>
    frameChange(v, { padding: value }),
  );
  const corners = slider('ed.sl.corners', 0, 40, values.corners, percent, (value) =>
    frameChange(v, { corners: value }),
  );
  const shadow = slider('ed.sl.shadow', 0, 100, values.shadow, String, (value) => frameChange(v, { shadow: value }));
  const edgeRow = document.createElement('label');
  edgeRow.className = 'ed-check';
  const edge = document.createElement('input');
  edge.type = 'checkbox';
  edge.checked = values.edge;
  edge.addEventListener('change', () => frameChange(v, { edge: edge.checked }));
  const edgeText = document.createElement('span');
  edgeText.textContent = t('ed.bg.edge');
  edgeRow.append(edge, edgeText);
  const ratio = segmented(RATIOS, values.ratio, (value) => frameChange(v, { ratio: value }));
  ratio.el.classList.add('wrap');
  v.shell.controls.append(
    section('ed.sec.background', categories.el, tiles, note, solid.el),
    section('ed.sec.frame', padding.el, corners.el, shadow.el, edgeRow),
    section('ed.sec.canvas', ratio.el),
  );
  return { categories, tiles, note, solid, padding, corners, shadow, edge, ratio };
}

function resetValues(v: BackgroundView): void {
  const { padding, corners, shadow, edge, ratio, solid } = v.controls;
  Object.assign(values, FRAME_START, { fill: FROST, custom: CUSTOM_START });
  padding.set(values.padding);
  corners.set(values.corners);
  shadow.set(values.shadow);
  edge.checked = values.edge;
  ratio.mark(values.ratio);
  solid.setCustom(values.custom);
  solid.mark(null);
  show(v, 'glass');
  redraw(v);
  v.shell.clearDirty();
}

function build(shell: EditorShell): Panel {
  const { preview } = shell;
  const glassWorks = blurPath() !== 'none';
  // Where nothing can blur, glass is unavailable and the first gradient stands in for it.
  if (!glassWorks && values.fill.cat === 'glass') values.fill = { cat: 'grad', index: 0 };
  shell.setWorkingSize(preview.naturalWidth, preview.naturalHeight);
  shell.enableZoom();
  shell.enablePan(() => true);
  shell.setHint(null);
  shell.setApplyLabel('ed.save.bg');

  const view: Omit<BackgroundView, 'controls'> = {
    shell,
    preview,
    pw: preview.naturalWidth,
    ph: preview.naturalHeight,
    glassWorks,
    shown: shell.fresh ? 'abstract' : values.fill.cat,
    tileButtons: [],
  };
  const v = view as BackgroundView;
  v.controls = buildControls(v);
  redraw(v);
  show(v, v.shown);

  return {
    apply: () => {
      const { padding, corners, shadow, ratio, edge } = values;
      return invoke('save_ops', {
        id: shell.id,
        tool: 'bg',
        params: { padding, corners, shadow, ratio, edge, fill: fillParams(values.fill) },
      });
    },
    reset: () => resetValues(v),
    redraw: () => redraw(v),
  };
}

registerPanel('bg', { build });
loadBackgrounds();
