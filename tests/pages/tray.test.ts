// The tray menu page in jsdom against a fake bridge.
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

type TrayModule = typeof import('../../web/src/pages/tray/tray');

interface Stored {
  sounds: boolean;
  autostart: boolean;
  theme: string;
}

let stored: Stored;
let bridge: FakeBridge;
let tray: TrayModule;

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const sounds = () => $<HTMLInputElement>('sounds');
const autostart = () => $<HTMLInputElement>('autostart');
const lookButton = (look: string) => document.querySelector<HTMLButtonElement>(`#look button[data-look="${look}"]`)!;
const chosenLooks = () => [...document.querySelectorAll('#look button.on')].map((b) => (b as HTMLElement).dataset.look);
const pageLook = () => document.documentElement.getAttribute('data-theme');

async function openPage() {
  trackPageListeners();
  vi.resetModules();
  loadPage('tray');
  bridge = installBridge((cmd) => {
    if (cmd === 'dashboard_state') return { ...stored, stats: {} };
    if (cmd === 'get_state') return { language: 'en', theme: stored.theme };
    return null;
  });
  tray = await import('../../web/src/pages/tray/tray');
  await settle();
  bridge.calls.length = 0;
}

beforeEach(async () => {
  stored = { sounds: true, autostart: false, theme: 'deck' };
  await openPage();
});

afterEach(() => {
  removePageListeners();
  delete window.__cv;
});

describe('tray menu', () => {
  it('takes the switches and the look from the program at load', () => {
    expect(sounds().checked).toBe(true);
    expect(autostart().checked).toBe(false);
    expect(chosenLooks()).toEqual(['deck']);
    expect(pageLook()).toBe('deck');
    expect(document.documentElement.getAttribute('data-appearance')).toBe('device');
  });

  it.each([
    ['deck', 'deck'],
    ['classic', 'classic'],
    ['Deck', 'classic'],
    [undefined, 'classic'],
  ])('look of %j is %s', (theme, look) => {
    expect(tray.lookOf(theme)).toBe(look);
  });

  it('sends the row commands: Dashboard hides the menu at once, Quit sends only quit_app', async () => {
    const pending = deferred();
    bridge.respond = (cmd) => (cmd === 'show_dashboard' ? pending.promise : null);
    $('row-dashboard').click();
    expect(bridge.commands()).toEqual(['show_dashboard', 'tray_hide']);
    bridge.calls.length = 0;
    $('row-quit').click();
    expect(bridge.commands()).toEqual(['quit_app']);
  });

  it('a click anywhere on a switch row toggles it and sends only its own command', async () => {
    $('row-sounds').querySelector<HTMLElement>('.tray-label')!.click();
    await settle();
    expect(sounds().checked).toBe(false);
    expect(bridge.calls).toEqual([{ cmd: 'set_sounds', args: { on: false } }]);
  });

  it('a failed switch command flips the switch back', async () => {
    bridge.respond = () => {
      throw 'settings are read-only';
    };
    sounds().click();
    expect(sounds().checked).toBe(false);
    await settle();
    expect(sounds().checked).toBe(true);
    autostart().click();
    await settle();
    expect(autostart().checked).toBe(false);
  });

  it('Start at login takes the state the program reached', async () => {
    bridge.respond = (cmd) => (cmd === 'set_autostart' ? false : null);
    $('row-autostart').click();
    expect(bridge.calls).toEqual([{ cmd: 'set_autostart', args: { on: true } }]);
    expect(autostart().checked).toBe(true);
    await settle();
    expect(autostart().checked).toBe(false);
  });

  it('a look button switches the look at once; a refusal reloads the stored look', async () => {
    const answer = deferred();
    bridge.respond = (cmd) => (cmd === 'set_theme' ? answer.promise : { ...stored });
    lookButton('classic').click();
    expect(chosenLooks()).toEqual(['classic']);
    expect(pageLook()).toBe('classic');
    expect(bridge.calls).toEqual([{ cmd: 'set_theme', args: { theme: 'classic' } }]);
    answer.reject('no');
    await settle();
    await settle();
    expect(bridge.commands()).toEqual(['set_theme', 'dashboard_state']);
    expect(chosenLooks()).toEqual(['deck']);
    expect(pageLook()).toBe('deck');
  });

  it('Escape hides the menu whatever has the focus', () => {
    autostart().focus();
    autostart().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    expect(bridge.commands()).toEqual(['tray_hide']);
  });

  it('follows the events: the look from cv:theme, a reload on cv:state and cv:tray-menu', async () => {
    emit('cv:theme', 'classic');
    expect(pageLook()).toBe('classic');
    expect(chosenLooks()).toEqual(['classic']);

    stored = { sounds: false, autostart: true, theme: 'deck' };
    emit('cv:state', { language: 'en' });
    await settle();
    expect([sounds().checked, autostart().checked, pageLook()]).toEqual([false, true, 'deck']);
    expect(bridge.commands()).toEqual(['dashboard_state']);
  });

  it('replays the slide-in on every cv:tray-menu', () => {
    const card = $('tray-card');
    const changes: string[] = [];
    new MutationObserver((records) => {
      for (const r of records) changes.push(r.oldValue?.split(' ').includes('tray-in') ? 'out' : 'in');
    }).observe(card, { attributes: true, attributeOldValue: true, attributeFilter: ['class'] });
    emit('cv:tray-menu', null);
    emit('cv:tray-menu', null);
    return settle().then(() => {
      expect(changes).toEqual(['out', 'in', 'out', 'in']);
      expect(card.classList.contains('tray-in')).toBe(true);
    });
  });
});
