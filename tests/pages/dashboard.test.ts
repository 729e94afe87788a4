// The dashboard: what it shows as pure functions of the program's answers,
// then the page itself in jsdom against a fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  deferred,
  emit,
  installBridge,
  loadPage,
  removePageListeners,
  settle,
  trackPageListeners,
  type FakeBridge,
} from './page_support';
import * as model from '../../web/src/pages/dashboard/dashboard_model';
import { FACTS } from '../../web/src/pages/dashboard/facts';

describe('dashboard model', () => {
  it.each<[number, string]>([
    [0, '0 B'],
    [-5, '0 B'],
    [NaN, '0 B'],
    [Infinity, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    // 9.95 KB is below 10 before the tenth is taken.
    [10189, '10.0 KB'],
    [1048575, '1024 KB'],
    [1000000, '977 KB'],
    [5 * 1024 ** 5, '5120 TB'],
  ])('formatBytes(%d) is %s', (bytes, text) => {
    expect(model.formatBytes(bytes)).toBe(text);
  });

  it('formatBytes takes nothing but finite numbers', () => {
    for (const value of ['1536', null, undefined, {}]) expect(model.formatBytes(value)).toBe('0 B');
  });

  const heights = (week: unknown) => model.weekColumns(week, 'SMTWTFS', new Date(2026, 11, 16)).map((c) => c.height);

  it.each<[string, unknown, number[]]>([
    ['all zeros', [0, 0, 0, 0, 0, 0, 0], [3, 3, 3, 3, 3, 3, 3]],
    // 1 × 56 / 112 is exactly one half: up to 1, then raised to the 3 px floor.
    ['one large day', [1, 2, 3, 4, 5, 6, 112], [3, 3, 3, 3, 3, 3, 56]],
    ['halves round up', [1, 3, 4], [3, 3, 3, 3, 14, 42, 56]],
    ['five values get zeros in front', [5, 4, 3, 2, 10], [3, 3, 28, 22, 17, 11, 56]],
    ['nine values show their last seven', [99, 99, 0, 0, 0, 0, 0, 0, 7], [3, 3, 3, 3, 3, 3, 56]],
    ['no week at all', undefined, [3, 3, 3, 3, 3, 3, 3]],
    ['junk counts as 0', ['7', null, 2], [3, 3, 3, 3, 3, 3, 56]],
  ])('week bars: %s', (_name, week, bars) => {
    expect(heights(week)).toEqual(bars);
  });

  it('labels the week by local weekday, today last, and sums it', () => {
    const wednesday = new Date(2026, 11, 16, 0, 30);
    const columns = model.weekColumns([1, 2, 3, 4, 5, 6, 7], 'SMTWTFS', wednesday);
    expect(columns.map((c) => c.initial).join(' ')).toBe('T F S S M T W');
    expect(columns.map((c) => c.now)).toEqual([false, false, false, false, false, false, true]);
    expect(model.weekSum(columns)).toBe(28);
    // A day string too short for the weekday gives its first character.
    expect(
      model
        .weekColumns([], 'SM', wednesday)
        .map((c) => c.initial)
        .join(''),
    ).toBe('SSSSMSS');
  });

  it('keeps the first six families above 0, sized as shares of those six', () => {
    const eight = [
      ['image', 40],
      ['video', 0],
      ['Audio', 20],
      ['pdf', 10],
      ['docs', 10],
      ['sheet', 10],
      ['Folders', 5],
      ['sub', 5],
      ['archive', 100],
    ];
    const segments = model.familySegments(eight);
    expect(segments.map((s) => s.name)).toEqual(['image', 'Audio', 'pdf', 'docs', 'sheet', 'Folders']);
    expect(segments.map((s) => s.width)).toEqual([
      42.10526315789473, 21.052631578947366, 10.526315789473683, 10.526315789473683, 10.526315789473683,
      5.263157894736842,
    ]);
    expect(segments.map((s) => s.colour)).toEqual(['#ff4f8b', '#ff7a45', '#e5334b', '#2f5dff', '#8b8f98', '#8b8f98']);
    expect(model.familySegments([['video', 0]])).toEqual([]);
    expect(model.familySegments('nonsense')).toEqual([]);
  });

  it('sizes top formats against the largest and writes them in upper case', () => {
    const rows = model.formatRows([['webp', 30], ['PDF', 12], ['gif', 0], 'junk', ['mp3', 3]]);
    expect(rows.map((r) => [r.label, r.width, r.count])).toEqual([
      ['WEBP', 100, 30],
      ['PDF', 40, 12],
      ['MP3', 10, 3],
    ]);
    expect(model.formatRows(Array.from({ length: 9 }, (_, i) => [`f${i}`, 9 - i]))).toHaveLength(6);
  });

  it.each<[unknown, unknown, string | null]>([
    [1000, 996, null],
    [1000, 500, '\u221250%'],
    [1536, 512, '\u221266%'],
    [100, 93, '\u22127%'],
    [1000, 1200, null],
    [0, 0, null],
    [1000, 0, '\u2212100%'],
  ])('savings of %j → %j: %j', (bytesIn, bytesOut, pill) => {
    expect(model.savingsPill(bytesIn, bytesOut)).toBe(pill);
  });
});

// ---------------------------------------------------------------------------
// The page.

const SEEDED = {
  version: '1.0.2',
  sounds: true,
  suffix_out: false,
  autostart: false,
  theme: 'deck',
  appearance: 'dark',
  stats: {
    total: 1234,
    today: 5,
    streak: 3,
    by_family: [
      ['video', 20],
      ['audio', 10],
    ],
    by_format: [
      ['WEBP', 30],
      ['PDF', 12],
    ],
    bytes_in: 1536,
    bytes_out: 512,
    week: [0, 0, 1, 0, 2, 0, 4],
  },
};

let state: Record<string, unknown>;
let bridge: FakeBridge;
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => $(id).textContent;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const chosen = (group: string) =>
  [...document.querySelectorAll<HTMLElement>(`#${group} button.on`)].map((b) => b.dataset.look ?? b.dataset.appearance);
const button = (group: string, value: string) =>
  document.querySelector<HTMLButtonElement>(
    `#${group} button[data-${group === 'look' ? 'look' : 'appearance'}="${value}"]`,
  )!;
const barHeights = () => [...document.querySelectorAll<HTMLElement>('#week .week-bar')].map((b) => b.style.height);
const updateRow = () => [text('upd-note'), text('upd-button'), $<HTMLButtonElement>('upd-button').disabled];

async function openPage() {
  trackPageListeners();
  vi.resetModules();
  loadPage('dashboard');
  answers = {};
  bridge = installBridge((cmd, args) => {
    if (answers[cmd]) return answers[cmd](args);
    if (cmd === 'dashboard_state') return structuredClone(state);
    if (cmd === 'get_state') return { language: 'en' };
    if (cmd === 'check_update') return Promise.reject('check_update: not available yet');
    return null;
  });
  await import('../../web/src/pages/dashboard/dashboard');
  await settle();
  bridge.calls.length = 0;
}

beforeEach(async () => {
  state = structuredClone(SEEDED);
  await openPage();
});

afterEach(() => {
  removePageListeners();
  delete window.__cv;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('dashboard page', () => {
  it('renders a seeded state', () => {
    expect([text('version'), text('foot-version')]).toEqual(['v1.0.2', 'Corvalind 1.0.2']);
    expect([text('stat-total'), text('stat-today'), text('stat-streak')]).toEqual(['1234', '5', '3']);
    expect($('stats-empty').hidden).toBe(true);
    expect(barHeights()).toEqual(['3px', '3px', '14px', '3px', '28px', '3px', '56px']);
    expect($('week').querySelectorAll('.week-col.now')).toHaveLength(1);
    expect($('week').lastElementChild!.classList.contains('now')).toBe(true);
    expect($('week').getAttribute('aria-label')).toBe('7 conversions over the last 7 days');
    expect(texts('#fam-legend .fam-name')).toEqual(['video', 'audio']);
    expect(
      [...document.querySelectorAll<HTMLElement>('#fam-strip .fam-seg')].map((s) => [s.style.width, s.title]),
    ).toEqual([
      ['66.66666666666666%', 'video · 20'],
      ['33.33333333333333%', 'audio · 10'],
    ]);
    expect(texts('#formats .fmt-chip')).toEqual(['WEBP', 'PDF']);
    expect([...document.querySelectorAll<HTMLElement>('#formats .fmt-bar')].map((b) => b.style.width)).toEqual([
      '100%',
      '40%',
    ]);
    expect([text('bytes-in'), text('bytes-out'), text('savings')]).toEqual(['1.5 KB', '512 B', '\u221266%']);
    expect([$('savings').hidden, $('mix-card').hidden, $('data-card').hidden]).toEqual([false, false, false]);
    expect([$<HTMLInputElement>('sounds').checked, $<HTMLInputElement>('suffix-out').checked]).toEqual([true, false]);
    expect(chosen('look')).toEqual(['deck']);
    expect(chosen('appearance')).toEqual(['dark']);
    expect(document.documentElement.getAttribute('data-appearance')).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
    expect(bridge.calls).toEqual([]); // rendering sends nothing
  });

  it('shows zeros and seven 3 px bars when stats are missing', async () => {
    state = { ...SEEDED, stats: undefined, appearance: 'sepia' };
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect([text('stat-total'), text('stat-today'), text('stat-streak')]).toEqual(['0', '0', '0']);
    expect(barHeights()).toEqual(Array(7).fill('3px'));
    expect($('stats-empty').hidden).toBe(false);
    expect([$('mix-card').hidden, $('data-card').hidden]).toEqual([true, true]);
    expect(texts('#fam-legend li')).toEqual(['No conversions yet']);
    expect(document.querySelectorAll('#fam-strip *')).toHaveLength(0);
    expect(document.documentElement.getAttribute('data-appearance')).toBe('device');
  });

  it('with a total of 0 but formats: the hint, the mix card, no data card', async () => {
    state.stats = { total: 0, by_format: [['png', 2]], by_family: [], bytes_in: 10, bytes_out: 5 };
    emit('cv:stats', null);
    await settle();
    expect([$('stats-empty').hidden, $('mix-card').hidden, $('data-card').hidden]).toEqual([false, false, true]);
    expect(texts('#formats .fmt-chip')).toEqual(['PNG']);
    expect(texts('#fam-legend li')).toEqual(['No conversions yet']);
  });

  it('hides the pill when nothing was saved', async () => {
    for (const [bytesIn, bytesOut, pill] of [
      [1000, 996, null],
      [1000, 500, '\u221250%'],
      [10, 20, null],
    ] as const) {
      state.stats = { ...SEEDED.stats, bytes_in: bytesIn, bytes_out: bytesOut };
      emit('cv:stats', null);
      await settle();
      expect(pill === null ? $('savings').hidden : text('savings')).toBe(pill === null ? true : pill);
    }
  });

  it('shows outside names as text', async () => {
    const name = '<img src=x onerror=alert(1)>';
    state.stats = { ...SEEDED.stats, by_format: [[name, 3]], by_family: [[name, 3]] };
    emit('cv:state', { language: 'en' });
    await settle();
    expect(document.querySelectorAll('img')).toHaveLength(0);
    expect(texts('#formats .fmt-chip')).toEqual([name.toUpperCase()]);
    expect(texts('#fam-legend .fam-name')).toEqual([name]);
  });

  it('reloads on focus, cv:state and cv:stats, and keeps its state when the reload fails', async () => {
    window.dispatchEvent(new Event('focus'));
    emit('cv:state', { language: 'en' });
    emit('cv:stats', null);
    expect(bridge.commands()).toEqual(['dashboard_state', 'dashboard_state', 'dashboard_state']);
    answers.dashboard_state = () => Promise.reject('settings.json is unreadable');
    emit('cv:stats', null);
    await settle();
    expect(text('stat-total')).toBe('1234');
    expect(barHeights()).toEqual(['3px', '3px', '14px', '3px', '28px', '3px', '56px']);
  });

  it('renders answers in the order they arrive', async () => {
    const first = deferred();
    const second = deferred();
    const pending = [first, second];
    answers.dashboard_state = () => pending.shift()!.promise;
    emit('cv:stats', null);
    emit('cv:stats', null);
    second.resolve({ ...SEEDED, stats: { total: 2 } });
    await settle();
    first.resolve({ ...SEEDED, stats: { total: 1 } });
    await settle();
    expect(text('stat-total')).toBe('1');
  });

  it('day initials follow the local clock: T F S S M T W on a Wednesday', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 23, 50));
    emit('cv:stats', null);
    await settle();
    expect(texts('#week .week-day').join(' ')).toBe('T F S S M T W');
  });

  it('switches flip at once and back on failure; Start at login takes the answer', async () => {
    answers.set_sounds = () => Promise.reject('read-only');
    $('sounds').click();
    expect($<HTMLInputElement>('sounds').checked).toBe(false);
    await settle();
    expect($<HTMLInputElement>('sounds').checked).toBe(true);

    $('suffix-out').click();
    await settle();
    expect($<HTMLInputElement>('suffix-out').checked).toBe(true);

    answers.set_autostart = () => false;
    $('autostart').click();
    expect($<HTMLInputElement>('autostart').checked).toBe(true);
    await settle();
    expect($<HTMLInputElement>('autostart').checked).toBe(false);
    expect(bridge.calls).toEqual([
      { cmd: 'set_sounds', args: { on: false } },
      { cmd: 'set_suffix_out', args: { on: true } },
      { cmd: 'set_autostart', args: { on: true } },
    ]);
  });

  it('a look click shows at once; a failing set_theme reloads the stored look', async () => {
    const answer = deferred();
    answers.set_theme = () => answer.promise;
    button('look', 'classic').click();
    expect(chosen('look')).toEqual(['classic']);
    expect(bridge.calls).toEqual([{ cmd: 'set_theme', args: { theme: 'classic' } }]);
    answer.reject('disk full');
    await settle();
    await settle();
    expect(bridge.commands()).toEqual(['set_theme', 'dashboard_state']);
    expect(chosen('look')).toEqual(['deck']);
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
  });

  it('an appearance click switches the page at once; a failure reloads the stored one', async () => {
    const answer = deferred();
    answers.set_appearance = () => answer.promise;
    button('appearance', 'light').click();
    expect(document.documentElement.getAttribute('data-appearance')).toBe('light');
    expect(chosen('appearance')).toEqual(['light']);
    answer.reject('disk full');
    await settle();
    await settle();
    expect(bridge.commands()).toEqual(['set_appearance', 'dashboard_state']);
    expect(document.documentElement.getAttribute('data-appearance')).toBe('dark');
  });

  it('follows cv:theme and cv:appearance', () => {
    emit('cv:theme', 'classic');
    expect(chosen('look')).toEqual(['classic']);
    emit('cv:appearance', 'light');
    expect([document.documentElement.getAttribute('data-appearance'), ...chosen('appearance')]).toEqual([
      'light',
      'light',
    ]);
    emit('cv:appearance', 'neon');
    expect(document.documentElement.getAttribute('data-appearance')).toBe('device');
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
    expect(bridge.calls).toEqual([]);
  });

  it('Support calls open_support', () => {
    $('support').click();
    expect(bridge.commands()).toEqual(['open_support']);
  });
});

describe('update row', () => {
  const click = async () => {
    $('upd-button').click();
    await settle();
  };

  it('starts idle; a failed check offers Retry with the error as tooltip, and Retry checks again', async () => {
    expect(updateRow()).toEqual(['', 'Check', false]);
    const answer = deferred();
    answers.check_update = () => answer.promise;
    $('upd-button').click();
    expect(updateRow()).toEqual(['Checking…', 'Wait', true]);
    $('upd-button').click(); // disabled: nothing
    expect(bridge.commands()).toEqual(['check_update']);
    answer.reject('check_update: not available yet');
    await settle();
    expect(updateRow()).toEqual(['Check failed — try later', 'Retry', false]);
    expect($('upd-note').title).toBe('check_update: not available yet');

    answers.check_update = () => null;
    await click();
    expect(bridge.commands()).toEqual(['check_update', 'check_update']);
    expect(updateRow()).toEqual(['You’re up to date', 'Check', false]);
    expect($('upd-note').hasAttribute('title')).toBe(false);
  });

  it.each<[string, unknown, unknown[]]>([
    ['null', null, ['You’re up to date', 'Check', false]],
    ['an empty text', '', ['You’re up to date', 'Check', false]],
    ['a version', '1.1.0', ['v1.1.0 is ready', 'Install', false]],
  ])('a check answered with %s', async (_name, answer, shown) => {
    answers.check_update = () => answer;
    await click();
    expect(updateRow()).toEqual(shown);
  });

  it('installs once ready, follows the download, and Retry after a failed install installs again', async () => {
    answers.check_update = () => '1.1.0';
    await click();
    const install = deferred();
    answers.install_update = () => install.promise;
    $('upd-button').click();
    expect(updateRow()).toEqual(['Downloading…', 'Wait', true]);
    emit('cv:update', { phase: 'downloading', version: '1.1.0', bytes: 2500, total: 10000 });
    expect(updateRow()).toEqual(['Downloading… 25%', 'Wait', true]);
    emit('cv:update', { phase: 'downloading', version: '1.1.0', bytes: 9999, total: 10000 });
    expect(text('upd-note')).toBe('Downloading… 99%');
    emit('cv:update', { phase: 'downloading', version: '1.1.0', bytes: 2500, total: null });
    expect(text('upd-note')).toBe('Downloading… 0%');
    emit('cv:update', { phase: 'downloading', version: '1.1.0' });
    expect(text('upd-note')).toBe('Downloading… 0%');
    install.reject('the package signature does not match');
    await settle();
    expect(updateRow()).toEqual(['the package signature does not match', 'Retry', false]);

    answers.install_update = () => new Promise(() => {});
    await click();
    expect(bridge.commands()).toEqual(['check_update', 'install_update', 'install_update']);
    expect(updateRow()).toEqual(['Downloading…', 'Wait', true]);
  });

  it('cv:update "available" makes the row ready, with an empty version when it has none', async () => {
    emit('cv:update', { phase: 'available', version: '2.0.0', note: null });
    expect(updateRow()).toEqual(['v2.0.0 is ready', 'Install', false]);
    emit('cv:update', { phase: 'available' });
    expect(text('upd-note')).toBe('v is ready');
    emit('cv:update', { phase: 'unknown' });
    expect(text('upd-note')).toBe('v is ready');
    answers.install_update = () => new Promise(() => {});
    await click();
    expect(bridge.commands()).toEqual(['install_update']);
  });

  it('re-renders in the new language, keeping a raw error as it came', async () => {
    answers.check_update = () => '1.1.0';
    await click();
    emit('cv:lang', 'fr');
    expect(text('upd-note')).not.toBe('v1.1.0 is ready');
    expect(text('upd-note')).toContain('1.1.0');
    answers.install_update = () => Promise.reject('disk full');
    await click();
    emit('cv:lang', 'zh');
    expect(text('upd-note')).toBe('disk full');
  });
});

describe('language menu', () => {
  const menu = () => $<HTMLDetailsElement>('lang-menu');
  const items = () => [...document.querySelectorAll<HTMLButtonElement>('#lang-list [role="menuitemradio"]')];
  const key = (target: Element, name: string) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  const reducedMotion = (on: boolean) => {
    window.matchMedia = ((query: string) => ({ matches: on && query.includes('reduce') })) as typeof window.matchMedia;
  };

  afterEach(() => {
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it('lists the three languages, marks the current one and labels the button', () => {
    expect(items().map((i) => [i.textContent!.trim(), i.getAttribute('aria-checked')])).toEqual([
      ['English', 'true'],
      ['Français', 'false'],
      ['简体中文', 'false'],
    ]);
    expect($('lang-button').getAttribute('aria-label')).toBe('Language: English');
  });

  it('Arrow Down opens it on the current language; arrows wrap; Escape closes and refocuses', () => {
    reducedMotion(true);
    key($('lang-button'), 'ArrowDown');
    expect(menu().open).toBe(true);
    expect(document.activeElement).toBe(items()[0]);
    key(items()[0], 'ArrowUp');
    expect(document.activeElement).toBe(items()[2]);
    key(items()[2], 'ArrowDown');
    expect(document.activeElement).toBe(items()[0]);
    key(items()[0], 'ArrowDown');
    expect(document.activeElement).toBe(items()[1]);
    key(items()[1], 'Escape');
    expect(menu().open).toBe(false);
    expect(document.activeElement).toBe($('lang-button'));
  });

  it('closes with its animation 140 ms later, unless reduced motion is asked for', () => {
    vi.useFakeTimers();
    reducedMotion(false);
    $('lang-button').click();
    expect(menu().open).toBe(true);
    $('lang-button').click();
    expect(menu().getAttribute('data-closing')).toBe('true');
    expect(menu().open).toBe(true);
    vi.advanceTimersByTime(139);
    expect(menu().open).toBe(true);
    vi.advanceTimersByTime(1);
    expect([menu().open, menu().hasAttribute('data-closing')]).toEqual([false, false]);

    $('lang-button').click();
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    vi.advanceTimersByTime(140);
    expect(menu().open).toBe(false);

    reducedMotion(true);
    $('lang-button').click();
    $('lang-button').click();
    expect([menu().open, menu().hasAttribute('data-closing')]).toEqual([false, false]);
  });

  it('a press inside the menu keeps it open', () => {
    reducedMotion(true);
    $('lang-button').click();
    items()[1].dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(menu().open).toBe(true);
  });

  it('picking the current language closes it and sends nothing; another one asks the program', () => {
    reducedMotion(true);
    $('lang-button').click();
    items()[0].click();
    expect(menu().open).toBe(false);
    expect(bridge.calls).toEqual([]);
    $('lang-button').click();
    items()[2].click();
    expect(bridge.calls).toEqual([{ cmd: 'set_language', args: { language: 'zh' } }]);
    // The page waits for the program's cv:lang.
    expect(items()[0].getAttribute('aria-checked')).toBe('true');
  });

  it('a language change re-renders the menu, the state and the same fact', async () => {
    const fact = text('fact-text');
    emit('cv:lang', 'fr');
    expect($('lang-button').getAttribute('aria-label')).toBe('Langue : Français');
    expect(text('lang-name')).toBe('Français');
    expect(items().map((i) => i.getAttribute('aria-checked'))).toEqual(['false', 'true', 'false']);
    expect($('week').getAttribute('aria-label')).toBe('7 conversions ces 7 derniers jours');
    expect(texts('#fam-legend .fam-name')).toEqual(['vidéo', 'audio']);
    expect(text('fact-text')).toBe(fact);
    expect(bridge.calls).toEqual([]);
  });
});

describe('facts', () => {
  it('shows a fact at load and draws another until it differs', () => {
    const shown = text('fact-text');
    expect(FACTS).toContain(shown);
    const index = FACTS.indexOf(shown!);
    const other = (index + 1) % FACTS.length;
    const draws = [index, index, other].map((i) => (i + 0.5) / FACTS.length);
    const random = vi.spyOn(Math, 'random').mockImplementation(() => draws.shift() ?? 0);
    $('fact-next').click();
    expect(text('fact-text')).toBe(FACTS[other]);
    expect(random).toHaveBeenCalledTimes(3);
  });
});
