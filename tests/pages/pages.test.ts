// Each window's page: its marked texts follow the language through the
// shared module.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_MESSAGES } from '../../web/src/shared/messages';
import { EDITOR_MESSAGES } from '../../web/src/pages/editor/dictionary';

// The editor registers its own dictionary beside the shared one.
const MESSAGES = {
  en: { ...BUILT_IN_MESSAGES.en, ...EDITOR_MESSAGES.en },
  fr: { ...BUILT_IN_MESSAGES.fr, ...EDITOR_MESSAGES.fr },
};

const PAGES = ['wheel', 'dashboard', 'editor', 'tool', 'toast', 'tray'];

function loadPage(page: string) {
  const html = readFileSync(resolve(__dirname, '../../web', `${page}.html`), 'utf8');
  document.documentElement.innerHTML = new DOMParser().parseFromString(html, 'text/html').documentElement.innerHTML;
}

beforeEach(() => {
  vi.resetModules();
});

describe.each(PAGES)('%s page', (page) => {
  it('names its script as a module and marks its texts with dictionary keys', async () => {
    loadPage(page);
    expect(document.querySelector(`script[type="module"][src="/src/pages/${page}/${page}.ts"]`)).not.toBeNull();
    const marked = [...document.querySelectorAll('[data-i18n]')];
    for (const el of marked) {
      const key = el.getAttribute('data-i18n')!;
      expect(MESSAGES.en[key], key).toBe(el.textContent);
    }
    const m = await import('../../web/src/shared/i18n');
    if (page === 'editor') m.addMessages(EDITOR_MESSAGES);
    m.applyLanguage('fr');
    for (const el of marked) expect(el.textContent).toBe(MESSAGES.fr[el.getAttribute('data-i18n')!]);
    // Every page shows some text; the wheel draws instead.
    if (page !== 'wheel') expect(document.body.textContent!.trim()).not.toBe('');
  });
});
