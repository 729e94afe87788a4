// The toast page in jsdom against a fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  emit,
  installBridge,
  loadPage,
  removePageListeners,
  settle,
  trackPageListeners,
  type FakeBridge,
} from './page_support';

type ToastModule = typeof import('../../web/src/pages/toast/toast');

let bridge: FakeBridge;
let toast: ToastModule;
let observer: MutationObserver;
let entranceCount = 0;

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const shown = (id: string) => !$(id).hidden;

beforeEach(async () => {
  trackPageListeners();
  vi.resetModules();
  loadPage('toast');
  bridge = installBridge((cmd) => (cmd === 'get_state' ? { language: 'en', theme: 'deck' } : null));
  toast = await import('../../web/src/pages/toast/toast');
  await settle();
  bridge.calls.length = 0;
  entranceCount = 0;
  observer = new MutationObserver(() => {});
  observer.observe($('toast-card'), { attributes: true, attributeOldValue: true, attributeFilter: ['class'] });
});

// How often the card's class went from without to with the entrance class.
function entrances(): number {
  const records = observer.takeRecords();
  const values = [...records.map((r) => r.oldValue ?? ''), $('toast-card').className];
  const hasIn = (v: string) => v.split(' ').includes('toast-in');
  for (let i = 0; i < records.length; i++) if (!hasIn(values[i]) && hasIn(values[i + 1])) entranceCount++;
  return entranceCount;
}

afterEach(() => {
  removePageListeners();
  delete window.__cv;
});

describe('toast view', () => {
  it.each([
    [37.5, 38],
    [140, 100],
    [-3, 0],
    [0, 0],
    [0.5, 1],
    [99.49, 99],
    [Number.NaN, 0],
  ])('pct %s reads %s percent', (pct, value) => {
    expect(toast.progressValue(pct)).toBe(value);
  });

  it.each([
    [
      { id: null, msg: 'Converting a.png', pct: 12, work: true },
      { id: null, pct: 12, spinner: false, key: 'p|Converting a.png' },
    ],
    [
      { id: null, msg: 'Compressing', pct: null, work: true },
      { id: null, pct: null, spinner: true, key: 'm|Compressing' },
    ],
    [
      { id: 0, msg: 'Saved', pct: null, work: false },
      { id: 0, pct: null, spinner: false, key: 'm|Saved' },
    ],
    [{ msg: 'Done' }, { id: null, pct: null, spinner: false, key: 'm|Done' }],
    [
      { id: null, msg: 'Working', pct: 0, work: true },
      { id: null, pct: 0, spinner: false, key: 'p|Working' },
    ],
  ])('%j', (payload, view) => {
    expect(toast.toastView(payload)).toMatchObject(view);
  });
});

describe('toast page', () => {
  it('takes its look from the program', () => {
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
    emit('cv:theme', 'classic');
    expect(document.documentElement.getAttribute('data-theme')).toBe('classic');
  });

  it('draws a progress toast with its bar and percentage, and no spinner', () => {
    emit('cv:toast', { id: null, msg: 'Converting photo.png to WEBP', pct: 37.5, work: true });
    expect($('toast-msg').textContent).toBe('Converting photo.png to WEBP');
    expect($('toast-card').classList.contains('progress')).toBe(true);
    expect([shown('toast-bar'), shown('toast-pct'), shown('toast-spinner'), shown('toast-show')]).toEqual([
      true,
      true,
      false,
      false,
    ]);
    expect($('toast-pct').textContent).toBe('38%');
    expect($('toast-fill').style.width).toBe('38%');
  });

  it('shows the spinner for busy toasts without a percentage', () => {
    emit('cv:toast', { id: null, msg: 'Trimming clip.mp4', pct: null, work: true });
    expect([shown('toast-spinner'), shown('toast-bar'), shown('toast-pct')]).toEqual([true, false, false]);
    expect($('toast-card').classList.contains('progress')).toBe(false);
  });

  it('the Show link reveals the latest toast’s output and hides without an id', async () => {
    emit('cv:toast', { id: 0, msg: 'Saved a.webp', pct: null, work: false });
    emit('cv:toast', { id: 7, msg: 'Saved b.webp', pct: null, work: false });
    expect(shown('toast-show')).toBe(true);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    $('toast-show').dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.calls).toEqual([{ cmd: 'show_in_folder', args: { id: 7 } }]);

    bridge.respond = () => {
      throw 'bad id';
    };
    $('toast-show').click();
    await settle();
    expect($('toast-msg').textContent).toBe('Saved b.webp');

    emit('cv:toast', { id: null, msg: 'Couldn’t convert c.png', pct: null, work: false });
    expect(shown('toast-show')).toBe(false);
  });

  it('plays the entrance for each new message or kind, not for a moving bar', () => {
    for (const pct of [10, 40, 80]) emit('cv:toast', { id: null, msg: 'Converting', pct, work: true });
    expect(entrances()).toBe(1);
    expect($('toast-pct').textContent).toBe('80%');
    emit('cv:toast', { id: null, msg: 'Converting', pct: null, work: true });
    expect(entrances()).toBe(2);
    emit('cv:toast', { id: 3, msg: 'Saved 3 files', pct: null, work: false });
    expect(entrances()).toBe(3);
    emit('cv:toast', { id: 3, msg: 'Saved 3 files', pct: null, work: false });
    expect(entrances()).toBe(3);
  });

  it('renders a message as plain text', () => {
    emit('cv:toast', { id: null, msg: '<img src=x onerror=alert(1)>.png', pct: null, work: false });
    expect($('toast-msg').textContent).toBe('<img src=x onerror=alert(1)>.png');
    expect($('toast-msg').children).toHaveLength(0);
  });
});
