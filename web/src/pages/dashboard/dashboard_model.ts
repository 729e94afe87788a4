// What the dashboard shows, as pure functions of the program's answers: the
// counters, the week's bars, the family strip, the top formats, the data line
// and the update row. The page (dashboard.ts) only puts these into the DOM.

export interface DashboardStats {
  total?: unknown;
  today?: unknown;
  streak?: unknown;
  by_family?: unknown;
  by_format?: unknown;
  bytes_in?: unknown;
  bytes_out?: unknown;
  week?: unknown;
}

export interface DashboardState {
  version?: unknown;
  sounds?: unknown;
  suffix_out?: unknown;
  autostart?: unknown;
  theme?: unknown;
  appearance?: unknown;
  stats?: DashboardStats | null;
}

export type Appearance = 'device' | 'light' | 'dark';

// stats.json is hand-editable: anything that is not a finite number counts 0.
function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function appearanceOf(value: unknown): Appearance {
  return value === 'light' || value === 'dark' ? value : 'device';
}

const roundHalfUp = (v: number) => Math.floor(v + 0.5);

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: unknown): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 10 || unit === 0 ? String(roundHalfUp(value)) : (roundHalfUp(value * 10) / 10).toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

export interface Counters {
  total: string;
  today: string;
  streak: string;
  empty: boolean; // the "nothing yet" hint shows
}

export function counters(stats: DashboardStats): Counters {
  const total = count(stats.total);
  return {
    total: String(total),
    today: String(count(stats.today)),
    streak: String(count(stats.streak)),
    empty: total === 0,
  };
}

export const WEEK_BAR_MAX = 56;
export const WEEK_BAR_MIN = 3;

export interface WeekColumn {
  value: number;
  height: number; // px
  initial: string;
  now: boolean;
}

// The last seven counts, zeros in front when fewer; the initials come from
// the seven-letter day string at each column's local weekday.
export function weekColumns(week: unknown, days: string, today: Date): WeekColumn[] {
  const values = (Array.isArray(week) ? week : []).map(count).slice(-7);
  while (values.length < 7) values.unshift(0);
  const max = Math.max(0, ...values);
  const letters = [...days];
  return values.map((value, i) => {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (6 - i));
    const height = max > 0 ? Math.max(WEEK_BAR_MIN, roundHalfUp((value * WEEK_BAR_MAX) / max)) : WEEK_BAR_MIN;
    return { value, height, initial: letters[day.getDay()] ?? letters[0] ?? '', now: i === 6 };
  });
}

export function weekSum(columns: WeekColumn[]): number {
  return columns.reduce((sum, c) => sum + c.value, 0);
}

// Family colours by lower-cased name; other families are grey.
const FAMILY_COLOURS: Record<string, string> = {
  image: '#ff4f8b',
  doc: '#2f5dff',
  docs: '#2f5dff',
  pdf: '#e5334b',
  tools: '#12b5c9',
  video: '#7a4dff',
  audio: '#ff7a45',
  archive: '#ffc21a',
  sub: '#14a06c',
  subtitles: '#14a06c',
};
export const OTHER_FAMILY_COLOUR = '#8b8f98';

export function familyColour(name: string): string {
  const key = name.toLowerCase();
  return Object.prototype.hasOwnProperty.call(FAMILY_COLOURS, key) ? FAMILY_COLOURS[key] : OTHER_FAMILY_COLOUR;
}

export interface Entry {
  name: string;
  count: number;
}

// The first six [name, count] pairs with a count above 0, in the order given.
export function topEntries(list: unknown, limit = 6): Entry[] {
  const kept: Entry[] = [];
  if (!Array.isArray(list)) return kept;
  for (const pair of list) {
    if (kept.length === limit) break;
    if (!Array.isArray(pair)) continue;
    const n = count(pair[1]);
    if (n > 0) kept.push({ name: String(pair[0] ?? ''), count: n });
  }
  return kept;
}

export interface FamilySegment extends Entry {
  colour: string;
  width: number; // % of the strip
}

export function familySegments(byFamily: unknown): FamilySegment[] {
  const kept = topEntries(byFamily);
  const sum = kept.reduce((s, e) => s + e.count, 0);
  return kept.map((e) => ({ ...e, colour: familyColour(e.name), width: (e.count / sum) * 100 }));
}

export interface FormatRow extends Entry {
  label: string;
  width: number; // % of the track
}

export function formatRows(byFormat: unknown): FormatRow[] {
  const kept = topEntries(byFormat);
  const max = Math.max(1, ...kept.map((e) => e.count));
  return kept.map((e) => ({ ...e, label: e.name.toUpperCase(), width: (e.count / max) * 100 }));
}

// Whole per cent saved; 0 when nothing was saved. Worked in integers where
// the counts are, so 100 → 93 gives 7 and not 6.99….
export function savingsPercent(bytesIn: unknown, bytesOut: unknown): number {
  const input = count(bytesIn);
  const output = count(bytesOut);
  if (input <= 0 || output >= input) return 0;
  return Math.floor(((input - output) * 100) / input);
}

export function savingsPill(bytesIn: unknown, bytesOut: unknown): string | null {
  const p = savingsPercent(bytesIn, bytesOut);
  return p > 0 ? `\u2212${p}%` : null;
}

// ---------------------------------------------------------------------------
// The update row.

export interface UpdateRow {
  ready: boolean; // an update is ready to install
  noteKey: string | null;
  noteParams?: Record<string, unknown>;
  rawNote: string | null; // shown as it came, in every language
  buttonKey: string;
  disabled: boolean;
  tooltip: string | null;
}

export const IDLE_ROW: UpdateRow = {
  ready: false,
  noteKey: null,
  rawNote: null,
  buttonKey: 'upd.check',
  disabled: false,
  tooltip: null,
};

export interface UpdateEvent {
  phase?: unknown;
  version?: unknown;
  bytes?: unknown;
  total?: unknown;
}

const note = (row: UpdateRow, key: string, buttonKey: string, disabled: boolean, params?: Record<string, unknown>) =>
  ({ ...row, noteKey: key, noteParams: params, rawNote: null, buttonKey, disabled }) satisfies UpdateRow;

// The button was clicked: what it starts and the row meanwhile.
export function updateClicked(row: UpdateRow): { command: 'check_update' | 'install_update'; row: UpdateRow } {
  if (row.ready) return { command: 'install_update', row: note(row, 'upd.downloading', 'upd.wait', true) };
  return { command: 'check_update', row: note(row, 'upd.checking', 'upd.wait', true) };
}

export function checkAnswered(row: UpdateRow, version: unknown): UpdateRow {
  const cleared = { ...row, tooltip: null };
  if (version === null || version === undefined || version === '')
    return { ...note(cleared, 'upd.upToDate', 'upd.check', false), ready: false };
  return { ...note(cleared, 'upd.ready', 'upd.install', false, { v: String(version) }), ready: true };
}

export function checkFailed(row: UpdateRow, error: string): UpdateRow {
  return { ...note(row, 'upd.failed', 'upd.retry', false), tooltip: error };
}

export function installFailed(row: UpdateRow, error: string): UpdateRow {
  return { ...row, noteKey: null, noteParams: undefined, rawNote: error, buttonKey: 'upd.retry', disabled: false };
}

export function downloadPercent(event: UpdateEvent): number {
  const total = count(event.total);
  if (total === 0) return 0;
  return Math.floor((count(event.bytes) / total) * 100);
}

export function updateEvent(row: UpdateRow, event: UpdateEvent | null | undefined): UpdateRow {
  if (event?.phase === 'available') {
    const v = typeof event.version === 'string' ? event.version : '';
    return { ...note(row, 'upd.ready', 'upd.install', false, { v }), ready: true };
  }
  if (event?.phase === 'downloading')
    return note(row, 'upd.downloadingPct', 'upd.wait', true, { pct: downloadPercent(event) });
  return row;
}
