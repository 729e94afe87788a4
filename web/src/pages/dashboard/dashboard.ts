// The dashboard: usage statistics, settings, the update row and a fact. It
// renders whatever dashboard_state answers, reloads when the program says
// state or statistics changed or the window gains focus, and changes
// settings only through the setting commands.
import { element, ignore, invoke, listen } from '../../shared/bridge';
import {
  appearanceOf,
  checkAnswered,
  checkFailed,
  counters,
  familySegments,
  formatBytes,
  formatRows,
  IDLE_ROW,
  installFailed,
  savingsPill,
  updateClicked,
  updateEvent,
  weekColumns,
  weekSum,
  type Appearance,
  type DashboardState,
  type DashboardStats,
  type UpdateEvent,
  type UpdateRow,
} from './dashboard_model';
import { FACTS } from './facts';
import {
  currentLanguage,
  initLanguage,
  LANGUAGE_NAMES,
  onLanguageChange,
  t,
  type LanguageCode,
} from '../../shared/i18n';
import './dashboard.css';

let lastState: DashboardState | null = null;
let row: UpdateRow = IDLE_ROW;
let factIndex = 0;
let rendered = false;

function make<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string) {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// ---------------------------------------------------------------------------
// Rendering a state.

// The button whose value equals the look is chosen; an unknown look chooses none.
function setLook(look: unknown): void {
  document.querySelectorAll<HTMLButtonElement>('#look button').forEach((b) => {
    b.classList.toggle('on', b.dataset.look === look);
  });
}

function setAppearance(appearance: Appearance): void {
  document.documentElement.setAttribute('data-appearance', appearance);
  document.querySelectorAll<HTMLButtonElement>('#appearance button').forEach((b) => {
    b.classList.toggle('on', b.dataset.appearance === appearance);
  });
}

function renderWeek(stats: DashboardStats): void {
  const columns = weekColumns(stats.week, t('stats.days'), new Date());
  const chart = element('week');
  chart.replaceChildren(
    ...columns.map((c) => {
      const column = make('div', c.now ? 'week-col now' : 'week-col');
      const bar = make('span', 'week-bar');
      bar.style.height = `${c.height}px`;
      column.append(bar, make('span', 'week-day', c.initial));
      return column;
    }),
  );
  chart.setAttribute('aria-label', t('stats.weekAria', { n: weekSum(columns) }));
}

function renderFamilies(stats: DashboardStats): boolean {
  const segments = familySegments(stats.by_family);
  const strip = element('fam-strip');
  const legend = element('fam-legend');
  if (segments.length === 0) {
    strip.replaceChildren();
    legend.replaceChildren(make('li', 'fam-none', t('stats.none')));
    return false;
  }
  strip.replaceChildren(
    ...segments.map((s) => {
      const segment = make('span', 'fam-seg');
      segment.style.width = `${s.width}%`;
      segment.style.background = s.colour;
      segment.title = t('stats.famTitle', { fam: t(`fam.${s.name}`, s.name), n: s.count });
      return segment;
    }),
  );
  legend.replaceChildren(
    ...segments.map((s) => {
      const item = make('li', 'fam-item');
      const dot = make('span', 'fam-dot');
      dot.style.background = s.colour;
      item.append(
        dot,
        make('span', 'fam-name', t(`fam.${s.name}`, s.name)),
        make('span', 'fam-count', String(s.count)),
      );
      return item;
    }),
  );
  return true;
}

function renderFormats(stats: DashboardStats): boolean {
  const rows = formatRows(stats.by_format);
  const list = element('formats');
  if (rows.length === 0) {
    list.replaceChildren(make('p', 'fmt-none', t('stats.none')));
    return false;
  }
  list.replaceChildren(
    ...rows.map((r) => {
      const line = make('div', 'fmt-row');
      const track = make('span', 'fmt-track');
      const bar = make('span', 'fmt-bar');
      bar.style.width = `${r.width}%`;
      track.append(bar);
      line.append(make('span', 'fmt-chip', r.label), track, make('span', 'fmt-count', String(r.count)));
      return line;
    }),
  );
  return true;
}

function renderStats(stats: DashboardStats): void {
  const c = counters(stats);
  element('stat-total').textContent = c.total;
  element('stat-today').textContent = c.today;
  element('stat-streak').textContent = c.streak;
  element('stats-empty').hidden = !c.empty;
  renderWeek(stats);
  const families = renderFamilies(stats);
  const formats = renderFormats(stats);
  element('mix-card').hidden = !families && !formats;
  element('data-card').hidden = c.empty;
  element('bytes-in').textContent = formatBytes(stats.bytes_in);
  element('bytes-out').textContent = formatBytes(stats.bytes_out);
  const pill = savingsPill(stats.bytes_in, stats.bytes_out);
  const savings = element('savings');
  savings.textContent = pill ?? '';
  savings.hidden = pill === null;
}

function render(state: DashboardState): void {
  lastState = state;
  const version = typeof state.version === 'string' ? state.version : '';
  element('version').textContent = `v${version}`;
  element('foot-version').textContent = `Corvalind ${version}`;
  // Setting `checked` fires no change event, so no command goes out.
  element<HTMLInputElement>('sounds').checked = state.sounds === true;
  element<HTMLInputElement>('suffix-out').checked = state.suffix_out === true;
  element<HTMLInputElement>('autostart').checked = state.autostart === true;
  setLook(state.theme);
  setAppearance(appearanceOf(state.appearance));
  renderStats(state.stats && typeof state.stats === 'object' ? state.stats : {});
  // Once: the probe times the first render; the page lives as long as the program.
  if (!rendered) performance.mark?.('dashboard-rendered');
  rendered = true;
}

function reload(): void {
  invoke<DashboardState>('dashboard_state').then((state) => {
    if (state && typeof state === 'object') render(state);
  }, ignore);
}

// ---------------------------------------------------------------------------
// Settings.

function wireSwitch(id: string, command: string, takesAnswer = false): void {
  const input = element<HTMLInputElement>(id);
  input.addEventListener('change', () => {
    const on = input.checked;
    invoke<unknown>(command, { on }).then(
      (reached) => {
        if (takesAnswer) input.checked = reached === true;
      },
      () => {
        input.checked = !on;
      },
    );
  });
}

function wireSettings(): void {
  wireSwitch('sounds', 'set_sounds');
  wireSwitch('suffix-out', 'set_suffix_out');
  wireSwitch('autostart', 'set_autostart', true);
  document.querySelectorAll<HTMLButtonElement>('#look button').forEach((button) => {
    button.addEventListener('click', () => {
      const theme = button.dataset.look;
      setLook(theme);
      invoke('set_theme', { theme }).catch(reload);
    });
  });
  document.querySelectorAll<HTMLButtonElement>('#appearance button').forEach((button) => {
    button.addEventListener('click', () => {
      const appearance = appearanceOf(button.dataset.appearance);
      setAppearance(appearance);
      invoke('set_appearance', { appearance }).catch(reload);
    });
  });
}

// ---------------------------------------------------------------------------
// The update row.

function renderUpdateRow(): void {
  const noteEl = element('upd-note');
  noteEl.textContent = row.rawNote ?? (row.noteKey ? t(row.noteKey, row.noteParams ?? {}) : '');
  if (row.tooltip === null) noteEl.removeAttribute('title');
  else noteEl.title = row.tooltip;
  const button = element<HTMLButtonElement>('upd-button');
  button.textContent = t(row.buttonKey);
  button.disabled = row.disabled;
}

function setRow(next: UpdateRow): void {
  row = next;
  renderUpdateRow();
}

function onUpdateClick(): void {
  if (row.disabled) return;
  const { command, row: waiting } = updateClicked(row);
  setRow(waiting);
  if (command === 'check_update')
    invoke<unknown>('check_update').then(
      (version) => setRow(checkAnswered(row, version)),
      (error: string) => setRow(checkFailed(row, error)),
    );
  else invoke('install_update').catch((error: string) => setRow(installFailed(row, error)));
}

// ---------------------------------------------------------------------------
// Facts.

function showFact(): void {
  element('fact-text').textContent = t(`fact.${factIndex}`, FACTS[factIndex] ?? '');
}

const randomFact = () => Math.floor(Math.random() * FACTS.length);

function nextFact(): void {
  if (FACTS.length >= 2) {
    let next = randomFact();
    while (next === factIndex) next = randomFact();
    factIndex = next;
  }
  showFact();
}

// ---------------------------------------------------------------------------
// The language menu.

const CLOSING_MS = 140;

const menu = () => element<HTMLDetailsElement>('lang-menu');
const menuButton = () => element('lang-button');
const menuItems = () => [...document.querySelectorAll<HTMLButtonElement>('#lang-list [role="menuitemradio"]')];

let closingTimer: ReturnType<typeof setTimeout> | null = null;

function renderLanguageMenu(): void {
  const code = currentLanguage();
  const name = LANGUAGE_NAMES[code] ?? code;
  element('lang-name').textContent = name;
  menuButton().setAttribute('aria-label', t('lang.label', { name }));
  for (const item of menuItems()) {
    const current = item.dataset.lang === code;
    item.classList.toggle('on', current);
    item.setAttribute('aria-checked', String(current));
  }
}

function openMenu(): void {
  if (closingTimer !== null) clearTimeout(closingTimer);
  closingTimer = null;
  menu().removeAttribute('data-closing');
  menu().open = true;
}

function closeMenu(): void {
  const details = menu();
  if (!details.open || closingTimer !== null) return;
  if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) {
    details.open = false;
    return;
  }
  details.setAttribute('data-closing', 'true');
  closingTimer = setTimeout(() => {
    closingTimer = null;
    details.removeAttribute('data-closing');
    details.open = false;
  }, CLOSING_MS);
}

function focusItem(step: number): void {
  const items = menuItems();
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  items[(at + step + items.length) % items.length]?.focus();
}

function wireLanguageMenu(): void {
  menuButton().addEventListener('click', (e) => {
    e.preventDefault();
    if (menu().open && closingTimer === null) closeMenu();
    else openMenu();
  });
  menuButton().addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' || (menu().open && closingTimer === null)) return;
    e.preventDefault();
    openMenu();
    const items = menuItems();
    (items.find((i) => i.dataset.lang === currentLanguage()) ?? items[0])?.focus();
  });
  element('lang-list').addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    focusItem(e.key === 'ArrowDown' ? 1 : -1);
  });
  for (const item of menuItems()) {
    item.addEventListener('click', () => {
      closeMenu();
      const code = item.dataset.lang as LanguageCode;
      if (code !== currentLanguage()) invoke('set_language', { language: code }).catch(ignore);
    });
  }
  document.addEventListener('pointerdown', (e) => {
    if (menu().open && !menu().contains(e.target as Node)) closeMenu();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !menu().open) return;
    closeMenu();
    menuButton().focus();
  });
}

// ---------------------------------------------------------------------------

function start(): void {
  initLanguage();
  factIndex = randomFact();
  wireSettings();
  wireLanguageMenu();
  element('upd-button').addEventListener('click', onUpdateClick);
  element('fact-next').addEventListener('click', nextFact);
  element('support').addEventListener('click', (e) => {
    e.preventDefault();
    invoke('open_support').catch(ignore);
  });
  onLanguageChange(() => {
    renderLanguageMenu();
    if (lastState) render(lastState);
    renderUpdateRow();
    showFact();
  });
  reload();
  window.addEventListener('focus', reload);
  listen('cv:state', reload).catch(ignore);
  listen('cv:stats', reload).catch(ignore);
  listen<unknown>('cv:theme', (e) => setLook(e.payload)).catch(ignore);
  listen<unknown>('cv:appearance', (e) => setAppearance(appearanceOf(e.payload))).catch(ignore);
  listen<UpdateEvent | null>('cv:update', (e) => setRow(updateEvent(row, e.payload))).catch(ignore);
}

start();
