// The shared page module: the page side of the interface language. Every
// page imports it and its stylesheet; calls and events are in bridge.ts.

import './i18n.css';
import { invoke, listen } from './bridge';
import { BUILT_IN_MESSAGES, type Messages } from './messages';

// ---------------------------------------------------------------------------
// Languages and the page dictionary.

export type LanguageCode = 'en' | 'fr' | 'zh';

export const LANGUAGE_NAMES: Record<LanguageCode, string> = {
  en: 'English',
  fr: 'Français',
  zh: '简体中文',
};

const ROOT_LANG: Record<LanguageCode, string> = { en: 'en', fr: 'fr', zh: 'zh-CN' };

const dictionary: Record<LanguageCode, Messages> = {
  en: { ...BUILT_IN_MESSAGES.en },
  fr: { ...BUILT_IN_MESSAGES.fr },
  zh: { ...BUILT_IN_MESSAGES.zh },
};

let current: LanguageCode = 'en';
let applied = false;
const callbacks = new Set<(code: LanguageCode) => void>();

function isLanguageCode(code: unknown): code is LanguageCode {
  return code === 'en' || code === 'fr' || code === 'zh';
}

function own(map: Messages, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

// The current language's text, else the English one; an empty text counts.
function lookup(key: string): string | undefined {
  return own(dictionary[current], key) ?? own(dictionary.en, key);
}

export type Params = Record<string, unknown>;

export function t(key: string, paramsOrFallback?: Params | string, fallback?: string): string {
  let params: Params | undefined;
  if (typeof paramsOrFallback === 'string') fallback = paramsOrFallback;
  else params = paramsOrFallback;
  const text = lookup(key) ?? fallback ?? key;
  if (!params) return text;
  const values = params;
  // One pass: a value that holds braces is not filled again.
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

const MARKED = '[data-i18n],[data-i18n-html],[data-i18n-attr]';

function translateElement(el: Element): void {
  const textKey = el.getAttribute('data-i18n');
  if (textKey !== null) {
    const text = lookup(textKey);
    if (text !== undefined) el.textContent = text;
  }
  const htmlKey = el.getAttribute('data-i18n-html');
  if (htmlKey !== null) {
    // Only dictionary texts are read as markup, never outside text.
    const text = lookup(htmlKey);
    if (text !== undefined) el.innerHTML = text;
  }
  const attrList = el.getAttribute('data-i18n-attr');
  if (attrList !== null) {
    for (const piece of attrList.split(',')) {
      const colon = piece.indexOf(':');
      if (colon < 0) continue;
      const name = piece.slice(0, colon).trim();
      const text = lookup(piece.slice(colon + 1).trim());
      if (name && text !== undefined) el.setAttribute(name, text);
    }
  }
}

export function translateTree(root?: Element): void {
  document.documentElement.setAttribute('lang', ROOT_LANG[current]);
  const scope: Element = root ?? document.documentElement;
  if (scope.matches(MARKED)) translateElement(scope);
  scope.querySelectorAll(MARKED).forEach(translateElement);
}

function runCallbacks(): void {
  for (const callback of callbacks) {
    try {
      callback(current);
    } catch {
      // One failing callback must not stop the others or the change.
    }
  }
}

function applyInFull(code: LanguageCode): void {
  current = code;
  applied = true;
  translateTree();
  runCallbacks();
}

export function applyLanguage(code: unknown): void {
  const next = isLanguageCode(code) ? code : 'en';
  if (applied && next === current) return;
  applyInFull(next);
}

export function currentLanguage(): LanguageCode {
  return current;
}

export function onLanguageChange(callback: (code: LanguageCode) => void): void {
  callbacks.add(callback);
  if (!applied) return;
  try {
    callback(current);
  } catch {
    // passed over, as in a change
  }
}

export function addMessages(messages: Partial<Record<LanguageCode, Messages>>): void {
  for (const code of ['en', 'fr', 'zh'] as const) {
    const extra = messages[code];
    if (extra) Object.assign(dictionary[code], extra);
  }
  applyInFull(current);
}

// Applies English at once, then the program's language; a language event
// that arrives before the get_state answer wins over that answer.
export function initLanguage(): void {
  applyLanguage(current);
  let languageEvents = 0;
  const atStart = languageEvents;
  invoke<{ language?: unknown }>('get_state').then(
    (state) => {
      if (languageEvents === atStart) applyLanguage(state?.language ?? 'en');
    },
    () => {},
  );
  listen<unknown>('cv:lang', (e) => {
    languageEvents += 1;
    applyLanguage(e.payload);
  }).catch(() => {});
  listen<{ language?: unknown } | null>('cv:state', (e) => {
    const language = e.payload?.language;
    if (language === undefined || language === null || language === '') return;
    languageEvents += 1;
    applyLanguage(language);
  }).catch(() => {});
}
