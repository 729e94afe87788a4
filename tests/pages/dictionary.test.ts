// The page dictionary: the same keys and placeholders in every language,
// and the fixed texts the pages rely on.
import { describe, expect, it } from 'vitest';
import { BUILT_IN_MESSAGES } from '../../web/src/shared/messages';
import { LANGUAGE_NAMES } from '../../web/src/shared/i18n';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('page dictionary', () => {
  const { en, fr, zh } = BUILT_IN_MESSAGES;

  it('has 165 keys in 19 families, the same in all three languages', () => {
    const keys = Object.keys(en).sort();
    expect(keys).toHaveLength(165);
    expect(new Set(keys.map((k) => k.slice(0, k.indexOf('.')))).size).toBe(19);
    expect(Object.keys(fr).sort()).toEqual(keys);
    expect(Object.keys(zh).sort()).toEqual(keys);
  });

  it('has the same placeholders for every key', () => {
    for (const key of Object.keys(en)) {
      expect([key, placeholders(fr[key])]).toEqual([key, placeholders(en[key])]);
      expect([key, placeholders(zh[key])]).toEqual([key, placeholders(en[key])]);
    }
  });

  it('keeps the texts the pages take apart or name', () => {
    expect([en['stats.days'], fr['stats.days'], zh['stats.days']]).toEqual(['SMTWTFS', 'DLMMJVS', '日一二三四五六']);
    for (const lang of [en, fr, zh]) {
      expect([...lang['stats.days']]).toHaveLength(7);
      expect(lang['theme.deck']).toBe('Vez Arez');
      expect(lang['fam.pdf']).toBe('PDF');
    }
    expect(fr['stats.empty']).toBe('Rien pour l’instant — glissez un fichier et appuyez sur Maj.');
    expect(fr['lang.label']).toBe('Langue : {name}');
    expect(zh['lang.label']).toBe('语言：{name}');
    expect(en['fam.sub']).toBe('subtitles');
    expect(en['tool.Add BG']).toBe('Add BG');
    expect(en['fld.Quality (DPI)']).toBe('Quality (DPI)');
    expect(Object.values(fr).some((text) => text.includes("'"))).toBe(false);
    expect(LANGUAGE_NAMES).toEqual({ en: 'English', fr: 'Français', zh: '简体中文' });
  });
});
