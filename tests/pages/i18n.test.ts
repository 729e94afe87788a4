// The shared page module and the bridge against a fake of the program's bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Module = typeof import('../../web/src/shared/i18n');
type BridgeModule = typeof import('../../web/src/shared/bridge');

interface Call {
  kind: 'invoke' | 'builtin';
  cmd: string;
  args: unknown;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

// A bridge whose answers the test gives by hand, in any order.
function installBridge() {
  const calls: Call[] = [];
  const post = (kind: Call['kind']) => (cmd: string, args: unknown) =>
    new Promise((resolve, reject) => calls.push({ kind, cmd, args, resolve, reject }));
  window.__cv = { invoke: post('invoke'), builtin: post('builtin') };
  const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return { calls, pending };
}

function emit(event: string, payload: unknown) {
  window.dispatchEvent(new CustomEvent(event, { detail: payload }));
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let m: Module;
let b: BridgeModule;
let bridge: ReturnType<typeof installBridge>;

beforeEach(async () => {
  vi.resetModules();
  document.documentElement.removeAttribute('lang');
  document.body.innerHTML = '';
  bridge = installBridge();
  m = await import('../../web/src/shared/i18n');
  b = await import('../../web/src/shared/bridge');
});

afterEach(() => {
  delete window.__cv;
});

describe('invoke', () => {
  it('sends the command with an empty object when no arguments are given', async () => {
    const answer = b.invoke('get_state');
    expect(bridge.calls[0]).toMatchObject({ kind: 'invoke', cmd: 'get_state', args: {} });
    bridge.calls[0].resolve({ language: 'fr', theme: 'deck' });
    await expect(answer).resolves.toEqual({ language: 'fr', theme: 'deck' });
  });

  it('fails with the program error as a text', async () => {
    const answer = b.invoke('save_crop', { id: 3 });
    expect(bridge.calls[0].args).toEqual({ id: 3 });
    bridge.calls[0].reject(new Error('bad id'));
    await expect(answer).rejects.toBe('bad id');
  });

  it('fails instead of throwing when the bridge is missing or throws', async () => {
    const down = () => {
      throw new Error('bridge down');
    };
    window.__cv = { invoke: down, builtin: down };
    await expect(b.invoke('get_state')).rejects.toBe('bridge down');
    delete window.__cv;
    await expect(b.invoke('get_state')).rejects.toMatch(/bridge/);
  });
});

describe('invoke with members the program handed off', () => {
  // A fetch of the program's handoff scheme: each token answers once.
  function serveHandoffs(bodies: Record<string, string>) {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      const token = url.slice('ipc://localhost/'.length);
      const body = bodies[token];
      delete bodies[token];
      if (body === undefined) return { ok: false, status: 404 };
      return {
        ok: true,
        status: 200,
        text: async () => body,
        arrayBuffer: async () => new TextEncoder().encode(body).buffer,
      };
    });
    return fetched;
  }

  afterEach(() => vi.unstubAllGlobals());

  it('restores the same answer, members in their order, and keeps the raw bytes once', async () => {
    const fetched = serveHandoffs({ t1: 'PNG bytes', t2: 'a long text' });
    const answer = b.invoke('editor_load_full', { id: 1 });
    bridge.calls[0].resolve({ png: { $ipc: 't1', as: 'base64' }, w: 2, h: 1, note: { $ipc: 't2', as: 'text' } });
    const value = await answer;
    expect(JSON.stringify(value)).toBe(JSON.stringify({ png: btoa('PNG bytes'), w: 2, h: 1, note: 'a long text' }));
    expect(fetched).toEqual(['ipc://localhost/t1', 'ipc://localhost/t2']);

    const raw = b.takeRawBytes((value as { png: string }).png);
    expect(raw && (await raw.text())).toBe('PNG bytes');
    expect(b.takeRawBytes((value as { png: string }).png)).toBeUndefined();
    expect(b.takeRawBytes('a long text')).toBeUndefined();
  });

  it('leaves look-alikes alone and rejects with a clear text when the bytes are gone', async () => {
    serveHandoffs({});
    const plain = b.invoke('get_state');
    bridge.calls[0].resolve({ $ipc: 'top', as: 'text', list: [{ $ipc: 'x', as: 'text' }], odd: { $ipc: 1 } });
    await expect(plain).resolves.toEqual({
      $ipc: 'top',
      as: 'text',
      list: [{ $ipc: 'x', as: 'text' }],
      odd: { $ipc: 1 },
    });

    const lost = b.invoke('editor_load_full', { id: 1 });
    bridge.calls[1].resolve({ png: { $ipc: 'gone', as: 'base64' } });
    await expect(lost).rejects.toBe("the program's answer is no longer available (404)");

    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    const refused = b.invoke('editor_load_full', { id: 1 });
    bridge.calls[2].resolve({ png: { $ipc: 't', as: 'text' } });
    await expect(refused).rejects.toBe("the program's answer could not be fetched: Load failed");
  });
});

describe('listen', () => {
  it('subscribes, hands over the payload and unsubscribes', async () => {
    const seen: unknown[] = [];
    const subscribed = b.listen('cv:stats', (e) => seen.push(e));
    expect(bridge.calls[0]).toMatchObject({ kind: 'builtin', cmd: 'event.listen', args: { event: 'cv:stats' } });
    emit('cv:stats', { total: 1 }); // arrives before the subscription is answered
    bridge.calls[0].resolve(null);
    const unlisten = await subscribed;
    emit('cv:stats', { total: 2 });
    emit('cv:other', { total: 3 });
    expect(seen).toEqual([
      { event: 'cv:stats', payload: { total: 1 } },
      { event: 'cv:stats', payload: { total: 2 } },
    ]);
    unlisten();
    expect(bridge.calls[1]).toMatchObject({ kind: 'builtin', cmd: 'event.unlisten', args: { event: 'cv:stats' } });
    emit('cv:stats', { total: 4 });
    expect(seen).toHaveLength(2);
  });

  it('a refused subscription rejects and delivers nothing', async () => {
    const seen: unknown[] = [];
    const subscribed = b.listen('cv:stats', (e) => seen.push(e));
    bridge.calls[0].reject(new Error('event.listen is not allowed'));
    await expect(subscribed).rejects.toBe('event.listen is not allowed');
    emit('cv:stats', {});
    expect(seen).toEqual([]);
  });
});

describe('t', () => {
  it.each([
    ['fr', 'stats.weekAria', [{ n: 12 }], '12 conversions ces 7 derniers jours'],
    ['fr', 'fam.Folders', ['Folders'], 'Dossiers'],
    ['fr', 'fam.nosuch', ['nosuch'], 'nosuch'],
    ['zh', 'fam.nosuch', ['nosuch'], 'nosuch'],
    ['en', 'no.such.key', [], 'no.such.key'],
    ['en', 'no.such.key', [''], ''],
    ['en', 'no.such.key', [{ n: 1 }, 'fallback {n}'], 'fallback 1'],
    ['en', 'upd.ready', [{}], 'v{v} is ready'],
    ['en', 'wheel.items', ['fallback'], '{n} items'],
    ['en', 'tool.more', [{ name: '{n}', n: 2 }], '{n} +2 more'],
    ['en', 'wheel.altHint', [{ fam: 'image', unused: 1 }], 'image · Alt for file actions'],
    ['zh', 'lang.label', [{ name: 'English' }], '语言：English'],
  ])('in %s, %s with %j gives %j', (code, key, rest, expected) => {
    m.applyLanguage(code);
    expect((m.t as (...a: unknown[]) => string)(key, ...rest)).toBe(expected);
  });

  it('falls back to English for a key a page added in English only', () => {
    m.addMessages({ en: { 'ed.title': 'Editor' } });
    m.applyLanguage('fr');
    expect(m.t('ed.title')).toBe('Editor');
    m.applyLanguage('zh');
    expect(m.t('ed.title')).toBe('Editor');
  });

  it('an empty text in the current language is a text, not a miss', () => {
    m.addMessages({ fr: { 'tool.hint': '' } });
    m.applyLanguage('fr');
    expect(m.t('tool.hint', 'fallback')).toBe('');
  });
});

describe('languages', () => {
  it('unknown codes apply English; the same code twice changes nothing', () => {
    const seen: string[] = [];
    m.onLanguageChange((code) => seen.push(code));
    m.applyLanguage('fr');
    m.applyLanguage('fr');
    m.applyLanguage('de');
    m.applyLanguage(undefined);
    expect(seen).toEqual(['fr', 'en']);
    expect(document.documentElement.lang).toBe('en');
    m.applyLanguage('zh');
    expect(document.documentElement.lang).toBe('zh-CN');
  });

  it('calls back in first-added order, once per callback, past a failing one', () => {
    const order: string[] = [];
    const a = () => order.push('a');
    const b = () => {
      order.push('b');
      throw new Error('broken page code');
    };
    const c = () => order.push('c');
    m.onLanguageChange(a);
    m.onLanguageChange(b);
    m.onLanguageChange(c);
    m.onLanguageChange(a);
    m.applyLanguage('fr');
    expect(order).toEqual(['a', 'b', 'c']);
    expect(m.currentLanguage()).toBe('fr');
  });

  it('a callback added after a language was applied is called at once', () => {
    const seen: string[] = [];
    m.onLanguageChange((code) => seen.push(`early ${code}`));
    expect(seen).toEqual([]);
    m.applyLanguage('zh');
    m.onLanguageChange((code) => seen.push(`late ${code}`));
    expect(seen).toEqual(['early zh', 'late zh']);
  });

  it('addMessages applies the current language again in full', () => {
    document.body.innerHTML = '<p data-i18n="ed.title">Editor</p>';
    m.applyLanguage('fr');
    const seen: string[] = [];
    m.onLanguageChange((code) => seen.push(code));
    seen.length = 0;
    m.addMessages({ en: { 'ed.title': 'Editor' }, fr: { 'ed.title': 'Éditeur' } });
    expect(seen).toEqual(['fr']);
    expect(document.querySelector('p')!.textContent).toBe('Éditeur');
  });
});

describe('translateTree', () => {
  it('translates marked texts, markup and attributes, leaving misses alone', () => {
    document.body.innerHTML = `
      <h1 data-i18n="tray.dashboard">Dashboard</h1>
      <span data-i18n="no.such">Kept</span>
      <label data-i18n-html="set.suffix">Name outputs like <b>photo_webp.webp</b></label>
      <button title="Old" aria-label="x" data-i18n-attr="title:no.such, aria-label : tool.cancel,broken">x</button>`;
    m.applyLanguage('fr');
    expect(document.querySelector('h1')!.textContent).toBe('Tableau de bord');
    expect(document.querySelector('span')!.textContent).toBe('Kept');
    expect(document.querySelector('label')!.innerHTML).toBe('Nommer les fichiers comme <b>photo_webp.webp</b>');
    const button = document.querySelector('button')!;
    expect(button.getAttribute('title')).toBe('Old');
    expect(button.getAttribute('aria-label')).toBe('Annuler');
    expect(button.hasAttribute('broken')).toBe(false);
  });

  it('takes the given element itself and only what lies below it', () => {
    document.body.innerHTML =
      '<div id="a" data-i18n="tool.apply">stale<i data-i18n="tool.hint">stale</i></div><p data-i18n="tool.cancel">stale</p>';
    m.applyLanguage('fr');
    document.querySelectorAll('[data-i18n]').forEach((el) => el.setAttribute('data-i18n-attr', 'title:tool.title'));
    document.documentElement.lang = 'xx';
    m.translateTree(document.querySelector('#a')!);
    expect(document.querySelector('#a')!.getAttribute('title')).toBe('Outil');
    expect(document.querySelector('p')!.hasAttribute('title')).toBe(false);
    expect(document.documentElement.lang).toBe('fr');
  });
});

describe('initLanguage', () => {
  it('applies English at once, then the language from get_state', async () => {
    m.initLanguage();
    expect(m.currentLanguage()).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    bridge.pending('event.listen').forEach((c) => c.resolve(null));
    bridge.pending('get_state')[0].resolve({ language: 'fr' });
    await settle();
    expect(m.currentLanguage()).toBe('fr');
    emit('cv:lang', 'zh');
    expect(m.currentLanguage()).toBe('zh');
  });

  it('a language event before the get_state answer wins over it', async () => {
    m.initLanguage();
    bridge.pending('event.listen').forEach((c) => c.resolve(null));
    emit('cv:lang', 'zh');
    bridge.pending('get_state')[0].resolve({ language: 'fr' });
    await settle();
    expect(m.currentLanguage()).toBe('zh');
  });

  it('a state without a language is no language event', async () => {
    m.initLanguage();
    bridge.pending('event.listen').forEach((c) => c.resolve(null));
    emit('cv:state', { theme: 'deck' });
    emit('cv:state', { language: '' });
    bridge.pending('get_state')[0].resolve({ language: 'fr' });
    await settle();
    expect(m.currentLanguage()).toBe('fr');
    emit('cv:state', { language: 'zh' });
    expect(m.currentLanguage()).toBe('zh');
  });

  it('a failed get_state or subscription leaves English in place', async () => {
    m.initLanguage();
    bridge.pending('event.listen').forEach((c) => c.reject(new Error('refused')));
    bridge.pending('get_state')[0].reject(new Error('no state'));
    await settle();
    expect(m.currentLanguage()).toBe('en');
  });

  it('an answer without a language applies English', async () => {
    m.applyLanguage('fr');
    m.initLanguage();
    bridge.pending('get_state')[0].resolve({});
    await settle();
    expect(m.currentLanguage()).toBe('en');
  });
});
