// The editor page's dictionary: the same 142 keys and placeholders in every
// language, and the texts the panels take as given.
import { describe, expect, it } from 'vitest';
import { EDITOR_MESSAGES } from '../../web/src/editor/dictionary';
import { BUILT_IN_MESSAGES } from '../../web/src/messages';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('editor dictionary', () => {
  const { en, fr, zh } = EDITOR_MESSAGES;

  it('has the same 142 keys in all three languages, none of them empty', () => {
    const keys = Object.keys(en).sort();
    expect(keys).toHaveLength(142);
    expect(keys.every((k) => k.startsWith('ed.'))).toBe(true);
    expect(Object.keys(fr).sort()).toEqual(keys);
    expect(Object.keys(zh).sort()).toEqual(keys);
    for (const lang of [en, fr, zh]) expect(Object.values(lang).filter((text) => !text.trim())).toEqual([]);
  });

  it('has the same placeholders for every key', () => {
    for (const key of Object.keys(en)) {
      expect([key, placeholders(fr[key])]).toEqual([key, placeholders(en[key])]);
      expect([key, placeholders(zh[key])]).toEqual([key, placeholders(en[key])]);
    }
  });

  it('holds the English texts the page shows as given', () => {
    expect(en['ed.err.save']).toBe("Couldn't save: {msg}");
    expect(en['ed.comp.optimal']).toBe('Already as small as it gets');
    expect(en['ed.saving']).toBe('Saving…');
    expect(en['ed.zoom.out.tip']).toBe('Zoom out (Ctrl −)');
    expect(en['ed.bg.lavender']).toBe('Lavender');
    expect(Object.values(fr).some((text) => text.includes("'"))).toBe(false);
  });

  it('does not overwrite a key of the shared dictionary', () => {
    const shared = new Set(Object.keys(BUILT_IN_MESSAGES.en));
    expect(Object.keys(en).filter((k) => shared.has(k))).toEqual([]);
  });
});
