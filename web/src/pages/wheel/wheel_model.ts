// What the wheel page shows, as pure functions of the program's payloads:
// the card table, display names, the hub texts, the output-name preview and
// the segment geometry. The page (wheel.ts) only puts these into the DOM.

import { t } from '../../shared/i18n';

export type WheelMode = 'formats' | 'tools' | 'actions';
export type Look = 'classic' | 'deck';
export type Ink = 'l' | 'd';

export const HUB_X = 210;
export const HUB_Y = 262;

export interface Card {
  code: number;
  fill: string;
  ink: Ink;
  icon?: string; // a key of ICONS
  desc?: string; // English description, the fallback of desc.<label>
}

// Conversion targets: no icon, no description.
const TARGET_CARDS: Record<string, [number, string, Ink]> = {
  PNG: [101, '#2f5dff', 'l'],
  JPG: [102, '#ff4f8b', 'l'],
  WEBP: [103, '#14a06c', 'l'],
  AVIF: [104, '#7a4dff', 'l'],
  BMP: [105, '#ff7a45', 'd'],
  TIFF: [106, '#12b5c9', 'd'],
  ICO: [107, '#ffc21a', 'd'],
  PDF: [201, '#e5334b', 'l'],
  DOCX: [301, '#2f5dff', 'l'],
  TXT: [302, '#ff7a45', 'd'],
  EPUB: [303, '#14a06c', 'l'],
  MD: [304, '#7a4dff', 'l'],
  ZIP: [801, '#ffc21a', 'd'],
  TAR: [802, '#ff7a45', 'd'],
  GZ: [803, '#14a06c', 'l'],
  SRT: [901, '#ff7a45', 'd'],
  MP4: [501, '#d92844', 'l'],
  MOV: [502, '#12b5c9', 'd'],
  MKV: [503, '#7a4dff', 'l'],
  WEBM: [504, '#2f5dff', 'l'],
  AVI: [505, '#5b6270', 'l'],
  WMV: [506, '#474e5c', 'l'],
  GIF: [507, '#ffc21a', 'd'],
  MP3: [601, '#ff4f8b', 'l'],
  M4A: [602, '#14a06c', 'l'],
  WAV: [603, '#e5334b', 'l'],
  FLAC: [604, '#2f5dff', 'l'],
  OGG: [605, '#ff7a45', 'd'],
  OPUS: [606, '#12b5c9', 'd'],
  AIFF: [607, '#ffc21a', 'd'],
  WMA: [608, '#5b6270', 'l'],
  VTT: [902, '#7a4dff', 'l'],
};

// Tools and actions: code, fill, ink, icon, description.
const TOOL_CARDS: Record<string, [number, string, Ink, string, string]> = {
  Crop: [401, '#ff4f8b', 'l', 'crop', 'Trim to any ratio, round corners'],
  'Add BG': [402, '#ffc21a', 'd', 'picture', 'Glass, gradient & more'],
  Compress: [403, '#14a06c', 'l', 'arrowsIn', 'Make it smaller'],
  Redact: [404, '#e5334b', 'l', 'eyeOff', 'Hide what matters'],
  Resize: [405, '#2f5dff', 'l', 'arrowsOut', 'Exact pixels or %'],
  Metadata: [406, '#5b6270', 'l', 'tag', 'Strip EXIF & tags'],
  Adjust: [407, '#12b5c9', 'd', 'slidersH', 'Light, colour & more'],
  Annotate: [408, '#ff7a45', 'd', 'pencil', 'Arrows, text & blur'],
  QR: [409, '#7a4dff', 'l', 'qr', 'Read the QR code'],
  Tags: [410, '#5b6270', 'l', 'tags', 'Edit file tags'],
  'Edit Tags': [410, '#5b6270', 'l', 'tags', 'Edit file tags'],
  Mute: [411, '#e5334b', 'l', 'mute', 'Drop the audio track'],
  Snapshot: [412, '#2f5dff', 'l', 'camera', 'Frame as PNG'],
  Trim: [413, '#ff4f8b', 'l', 'film', 'Cut start and end'],
  'Split At': [414, '#e5334b', 'l', 'scissors', 'Two files at a time'],
  Speed: [415, '#ff9f1c', 'd', 'gauge', 'Change playback speed'],
  Join: [416, '#14a06c', 'l', 'merge', 'Stitch into one file'],
  Normalize: [433, '#ffc21a', 'd', 'slidersV', 'Even out the volume'],
  Visualize: [434, '#7a4dff', 'l', 'pulse', 'Draw the waveform'],
  Channels: [435, '#12b5c9', 'd', 'speaker', 'Downmix to mono'],
  Bleep: [436, '#d92844', 'l', 'asterisk', 'Censor a moment'],
  Split: [441, '#e5334b', 'l', 'scissors', 'A PDF per page'],
  Merge: [442, '#14a06c', 'l', 'merge', 'Combine into one PDF'],
  Pages: [443, '#ff9f1c', 'd', 'pages', 'Pick & reorder pages'],
  Extract: [451, '#ffc21a', 'd', 'box', 'Unpack to a folder'],
  Copy: [701, '#2f5dff', 'l', 'sheets', 'Paste it anywhere'],
  'Copy path': [702, '#12b5c9', 'd', 'link', 'Full path as text'],
  'Move to': [703, '#ff7a45', 'd', 'folderArrow', 'Pick a folder'],
  'Copy to': [704, '#14a06c', 'l', 'folderPlus', 'Pick a folder'],
  Terminal: [705, '#7a4dff', 'l', 'prompt', 'Open a shell here'],
  Show: [706, '#ffc21a', 'd', 'eye', 'Show in the file manager'],
};

const ALIASES: Record<string, string> = { addbg: 'Add BG', edittags: 'Tags' };

const UNKNOWN_CARD: Card = { code: 100, fill: '#2f5dff', ink: 'l', desc: '' };

function own<T>(map: Record<string, T>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

function cardOf(label: string): Card | undefined {
  const target = own(TARGET_CARDS, label);
  if (target) return { code: target[0], fill: target[1], ink: target[2] };
  const tool = own(TOOL_CARDS, label);
  if (tool) return { code: tool[0], fill: tool[1], ink: tool[2], icon: tool[3], desc: tool[4] };
  return undefined;
}

// Literally, then lower-cased without white space ("addbg", "edittags").
export function cardFor(label: string): Card {
  const direct = cardOf(label);
  if (direct) return direct;
  const squeezed = label.toLowerCase().replace(/\s+/g, '');
  const alias = own(ALIASES, squeezed);
  if (alias) return cardOf(alias)!;
  for (const name of [...Object.keys(TARGET_CARDS), ...Object.keys(TOOL_CARDS)])
    if (name.toLowerCase().replace(/\s+/g, '') === squeezed) return cardOf(name)!;
  return UNKNOWN_CARD;
}

const MISSING = '\u0000missing';

function known(key: string): string | undefined {
  const text = t(key, MISSING);
  return text === MISSING ? undefined : text;
}

export function labelName(label: string): string {
  return known(`tool.${label}`) ?? known(`act.${label}`) ?? label;
}

const CANT_PREFIX = "Can't convert .";

export function familyName(family: string): string {
  if (family.startsWith(CANT_PREFIX) && family.length > CANT_PREFIX.length)
    return t('wheel.noConvert', { ext: family.slice(CANT_PREFIX.length) });
  return known(`fam.${family}`) ?? family;
}

export function labelDescription(label: string): string {
  return t(`desc.${label}`, cardFor(label).desc ?? '');
}

// ---------------------------------------------------------------------------
// Texts

export function formatSize(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
}

// Keeps a short extension whole and cuts the middle of the rest.
export function shorten(text: string, limit = 20): string {
  const chars = Array.from(text);
  if (chars.length <= limit) return text;
  const dot = chars.lastIndexOf('.');
  const ext = dot > 0 && chars.length - dot <= 6 ? chars.slice(dot) : [];
  const rest = chars.slice(0, chars.length - ext.length);
  const room = limit - ext.length - 1;
  const head = Math.ceil(0.6 * room);
  const tail = Math.floor(0.4 * room);
  return [...rest.slice(0, head), '…', ...rest.slice(rest.length - tail), ...ext].join('');
}

// The stem as the conversion job takes it: before the last dot, unless that
// dot starts the name; "file" when there is none.
function fileStem(name: string): string {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem === '' ? 'file' : stem;
}

function lastExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

// The converter's name with the job's "_<target>" suffix, as the job renames it.
function suffixedName(source: string, output: string, label: string): string {
  const sourceStem = fileStem(source);
  const outputStem = fileStem(output);
  const remainder = outputStem.slice(sourceStem.length);
  const rest =
    outputStem.startsWith(sourceStem) && remainder !== '' && (remainder.startsWith('-') || remainder.startsWith(' ('))
      ? remainder
      : '';
  const ext = lastExtension(output);
  return `${sourceStem}_${label.toLowerCase()}${rest}${ext ? `.${ext}` : ''}`;
}

// The name the conversion writes for `label`, shortened; "" without a stem.
export function previewName(name: string, label: string, family: string, suffixOut = false): string {
  const lower = name.toLowerCase();
  const stemEnd = lower.endsWith('.tar.gz') ? name.length - 7 : name.lastIndexOf('.');
  if (stemEnd <= 0) return '';
  let ext = label.toLowerCase();
  if (family === 'archive' && label === 'GZ') {
    if (lower.endsWith('.tar.gz') || lower.endsWith('.tgz')) ext = 'tar';
    else if (lower.endsWith('.gz')) ext = '';
    else ext = 'tar.gz';
  }
  const output = name.slice(0, stemEnd) + (ext ? `.${ext}` : '');
  return shorten(suffixOut ? suffixedName(name, output, label) : output);
}

const ALT_TAIL = ' · Alt for file actions';

export function noteText(note: string): string {
  if (!note.endsWith(ALT_TAIL)) return note;
  return t('wheel.altHint', { fam: familyName(note.slice(0, note.length - ALT_TAIL.length)) });
}

function extensionOf(name: string): string {
  const pattern = /\.([A-Za-z0-9]+)$/;
  const found = pattern.exec(name) ?? pattern.exec(name.split(/[\\/]/).pop() ?? '');
  return found ? found[1].toUpperCase() : '';
}

export interface WheelView {
  labels: string[];
  opens: boolean[]; // per segment: a drop on it opens a window first, and the kicker says "Open"
  mode: WheelMode;
  note: string;
  name: string;
  family: string;
  size: number;
  count: number;
  index: number;
  suffixOut: boolean;
}

export interface HubText {
  kicker: string;
  main: string;
  sub: string;
  className: '' | 'hot' | 'hot long' | 'note';
}

export function hubText(v: WheelView): HubText {
  if (v.note) return { kicker: '', main: '', sub: noteText(v.note), className: 'note' };
  const label = v.index >= 0 && v.index < v.labels.length ? v.labels[v.index] : undefined;
  if (label !== undefined) {
    let kicker = '';
    if (v.mode === 'formats') kicker = t('wheel.convertTo');
    else if (v.mode === 'tools') kicker = t(v.opens[v.index] ? 'wheel.open' : 'wheel.run');
    const main = labelName(label);
    const sub = v.mode === 'formats' ? previewName(v.name, label, v.family, v.suffixOut) : labelDescription(label);
    return { kicker, main, sub, className: Array.from(main).length > 6 ? 'hot long' : 'hot' };
  }
  const ext = extensionOf(v.name);
  let main: string;
  if (ext) main = t(v.count > 1 ? 'wheel.extFiles' : 'wheel.extFile', { ext });
  else main = v.family ? familyName(v.family) : t('wheel.drop');
  const parts: string[] = [];
  if (v.count > 1) parts.push(t('wheel.items', { n: v.count }));
  if (v.size > 0) parts.push(formatSize(v.size));
  return { kicker: '', main, sub: parts.join(' · '), className: '' };
}

// ---------------------------------------------------------------------------
// Geometry, in the page's 420 x 470 pixels

const RAD = Math.PI / 180;

function point(r: number, degrees: number): string {
  const a = (degrees - 90) * RAD;
  return `${(HUB_X + r * Math.cos(a)).toFixed(1)} ${(HUB_Y + r * Math.sin(a)).toFixed(1)}`;
}

const OUTER = 146;
const INNER = 88;
const GAP = 18;

// Segment i of n: the ring sector between radius 88 and 146 whose straight
// sides lie 18 px inside its boundary rays.
export function petalPath(i: number, n: number): string {
  const step = 360 / Math.max(n, 1);
  const centre = i * step;
  if (n <= 1) {
    // A whole ring: two half arcs each way, since an arc cannot end where it starts.
    return (
      `M${point(OUTER, centre)}A${OUTER} ${OUTER} 0 0 1 ${point(OUTER, centre + 180)}` +
      `A${OUTER} ${OUTER} 0 0 1 ${point(OUTER, centre)}Z` +
      `M${point(INNER, centre)}A${INNER} ${INNER} 0 0 0 ${point(INNER, centre + 180)}` +
      `A${INNER} ${INNER} 0 0 0 ${point(INNER, centre)}Z`
    );
  }
  const inset = (r: number) => Math.asin(Math.min(1, GAP / r)) / RAD;
  const o0 = centre - step / 2 + inset(OUTER);
  const o1 = centre + step / 2 - inset(OUTER);
  const i0 = centre - step / 2 + inset(INNER);
  const i1 = centre + step / 2 - inset(INNER);
  const large = o1 - o0 > 180 ? 1 : 0;
  return (
    `M${point(OUTER, o0)}A${OUTER} ${OUTER} 0 ${large} 1 ${point(OUTER, o1)}` +
    `L${point(INNER, i1)}A${INNER} ${INNER} 0 ${large} 0 ${point(INNER, i0)}Z`
  );
}

export const LABEL_RADIUS = 119;
export const CARD_RADIUS = 129;

export function labelPoint(i: number, n: number, r = LABEL_RADIUS): { x: number; y: number } {
  const a = (i * (360 / Math.max(n, 1)) - 90) * RAD;
  return { x: HUB_X + r * Math.cos(a), y: HUB_Y + r * Math.sin(a) };
}

export function cardWidth(n: number): number {
  return Math.min(84, Math.max(44, ((2 * Math.PI * 115) / Math.max(n, 1)) * 0.86));
}

export function cardSizeClass(width: number): '' | 'sm' | 'xsm' {
  if (width < 56) return 'xsm';
  if (width < 68) return 'sm';
  return '';
}

// Rings of labels that together hold every card there is, each at the three
// card sizes (rings of 7, 11 and 14 cards), tools and actions in rings of
// their own: what the page paints once before any opening, so that no
// opening is the first to paint a card's icon or its names in their faces
// and sizes. Petals have one text size: `petals` marks the rings of 11.
export function warmUpRings(): { labels: string[]; petals: boolean }[] {
  const rings: { labels: string[]; petals: boolean }[] = [];
  for (const count of [7, 11, 14])
    for (const labels of [Object.keys(TARGET_CARDS), Object.keys(TOOL_CARDS)])
      for (let i = 0; i < labels.length; i += count)
        rings.push({
          labels: Array.from({ length: count }, (_, k) => labels[(i + k) % labels.length]),
          petals: count === 11,
        });
  return rings;
}

// ---------------------------------------------------------------------------
// Sounds

export interface Tone {
  wave: OscillatorType;
  from: number;
  to?: number;
  ms: number;
  peak: number;
}

export const OPEN_TONE: Tone = { wave: 'sine', from: 520, to: 880, ms: 70, peak: 0.04 };
export const MODE_TONE: Tone = { wave: 'sine', from: 660, to: 990, ms: 60, peak: 0.04 };
const TICK_STEPS = [784, 880, 988, 1047, 1175, 1319, 1397, 1568];

export function tickTone(index: number): Tone {
  return { wave: 'triangle', from: TICK_STEPS[((index % 8) + 8) % 8], ms: 40, peak: 0.045 };
}

// Same labels, mode, note, name and family: nothing to redraw.
export function samePayload(
  a: Pick<WheelView, 'labels' | 'mode' | 'note' | 'name' | 'family'>,
  b: Pick<WheelView, 'labels' | 'mode' | 'note' | 'name' | 'family'>,
): boolean {
  return (
    a.mode === b.mode &&
    a.note === b.note &&
    a.name === b.name &&
    a.family === b.family &&
    a.labels.length === b.labels.length &&
    a.labels.every((label, i) => label === b.labels[i])
  );
}
