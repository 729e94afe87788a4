// The editor page's dictionary: the same 142 keys and placeholders in every
// language, and every English text as given.
import { describe, expect, it } from 'vitest';
import { EDITOR_MESSAGES } from '../../web/src/pages/editor/dictionary';
import { BUILT_IN_MESSAGES } from '../../web/src/shared/messages';

// Every English text the page shows, as the page's users read it.
const ENGLISH: readonly [string, string][] = [
  ['ed.reset', 'Reset'],
  ['ed.apply', 'Apply'],
  ['ed.cancel', 'Cancel'],
  ['ed.saving', 'Saving…'],
  ['ed.transparent', 'transparent'],
  ['ed.loading', 'Loading…'],
  ['ed.orig', 'Original'],
  ['ed.pick', 'Pick…'],
  ['ed.clearall', 'Clear all'],
  ['ed.save', 'Save'],
  ['ed.save.crop', 'Save crop'],
  ['ed.save.bg', 'Save with background'],
  ['ed.save.compress', 'Save compressed'],
  ['ed.save.resize', 'Save resized'],
  ['ed.save.redact', 'Save redacted'],
  ['ed.save.adjust', 'Save adjusted'],
  ['ed.save.annotate', 'Save annotated'],
  ['ed.undo', 'Undo'],
  ['ed.undo.tip', 'Undo (Ctrl Z)'],
  ['ed.redo', 'Redo'],
  ['ed.redo.tip', 'Redo (Ctrl Shift Z)'],
  ['ed.zoom.out', 'Zoom out'],
  ['ed.zoom.out.tip', 'Zoom out (Ctrl −)'],
  ['ed.zoom.in', 'Zoom in'],
  ['ed.zoom.in.tip', 'Zoom in (Ctrl +)'],
  ['ed.zoom.fit', 'Fit'],
  ['ed.zoom.fit.tip', 'Fit to window (Ctrl 0)'],
  ['ed.confirm.title', 'Save your changes?'],
  ['ed.confirm.body', 'Your edits will be lost if you close without saving.'],
  ['ed.confirm.discard', "Don't save"],
  ['ed.err.load', "Couldn't load the image."],
  ['ed.err.save', "Couldn't save: {msg}"],
  ['ed.t.crop', 'Crop'],
  ['ed.t.bg', 'Add background'],
  ['ed.t.compress', 'Compress'],
  ['ed.t.redact', 'Redact'],
  ['ed.t.resize', 'Resize'],
  ['ed.t.adjust', 'Adjust'],
  ['ed.t.annotate', 'Annotate'],
  ['ed.t.edit', 'Edit'],
  ['ed.sec.aspect', 'Aspect ratio'],
  ['ed.sec.size', 'Size'],
  ['ed.sec.corners', 'Corners'],
  ['ed.sec.zoom', 'Zoom'],
  ['ed.sec.background', 'Background'],
  ['ed.sec.frame', 'Frame'],
  ['ed.sec.canvas', 'Canvas'],
  ['ed.sec.edge', 'Longest edge'],
  ['ed.sec.quality', 'Quality'],
  ['ed.sec.scale', 'Scale'],
  ['ed.sec.exact', 'Exact size'],
  ['ed.sec.color', 'Color'],
  ['ed.sec.pixelate', 'Pixelate'],
  ['ed.sec.blur', 'Blur'],
  ['ed.sec.style', 'Style'],
  ['ed.sec.areas', 'Areas'],
  ['ed.sec.light', 'Light'],
  ['ed.sec.tool', 'Tool'],
  ['ed.sec.marks', 'Marks'],
  ['ed.sl.padding', 'Padding'],
  ['ed.sl.corners', 'Corners'],
  ['ed.sl.radius', 'Radius'],
  ['ed.sl.shadow', 'Shadow'],
  ['ed.sl.quality', 'Quality'],
  ['ed.sl.block', 'Block size'],
  ['ed.sl.strength', 'Strength'],
  ['ed.sl.bright', 'Brightness'],
  ['ed.sl.contrast', 'Contrast'],
  ['ed.sl.sat', 'Saturation'],
  ['ed.sl.warm', 'Warmth'],
  ['ed.sl.stroke', 'Stroke'],
  ['ed.sl.tsize', 'Text size'],
  ['ed.sl.ersize', 'Eraser size'],
  ['ed.ratio.free', 'Free'],
  ['ed.ratio.orig', 'Original'],
  ['ed.ratio.auto', 'Auto'],
  ['ed.hint.crop', 'Scroll to zoom · drag empty space or hold Space to pan'],
  ['ed.hint.resize', 'Preview scales to the output size · scroll to zoom'],
  ['ed.hint.redact', 'Drag to hide an area · drag an area to move it · Eraser scrubs areas away'],
  ['ed.hint.adjust', 'Preview only — changes apply at full quality on save'],
  ['ed.hint.ann', 'Draw with pen/shapes · Move drags any mark · Delete removes it'],
  ['ed.bg.cat.abstract', 'Abstract'],
  ['ed.bg.cat.glass', 'Glass'],
  ['ed.bg.cat.grad', 'Gradient'],
  ['ed.bg.cat.mesh', 'Mesh'],
  ['ed.bg.cat.solid', 'Solid'],
  ['ed.bg.cat.none', 'None'],
  ['ed.bg.transparent', 'Transparent'],
  ['ed.bg.edge', 'Light edge'],
  ['ed.bg.custom', 'Custom color'],
  ['ed.bg.notinstalled', 'Not installed'],
  ['ed.bg.frost', 'Frost'],
  ['ed.bg.smoke', 'Smoke'],
  ['ed.bg.vivid', 'Vivid'],
  ['ed.bg.amber', 'Amber'],
  ['ed.bg.ocean', 'Ocean'],
  ['ed.bg.rose', 'Rose'],
  ['ed.bg.sunset', 'Sunset'],
  ['ed.bg.peach', 'Peach'],
  ['ed.bg.lavender', 'Lavender'],
  ['ed.bg.mint', 'Mint'],
  ['ed.bg.citrus', 'Citrus'],
  ['ed.bg.candy', 'Candy'],
  ['ed.bg.midnight', 'Midnight'],
  ['ed.bg.forest', 'Forest'],
  ['ed.bg.ember', 'Ember'],
  ['ed.bg.slate', 'Slate'],
  ['ed.bg.noir', 'Noir'],
  ['ed.bg.aurora', 'Aurora'],
  ['ed.bg.dawn', 'Dawn'],
  ['ed.bg.lagoon', 'Lagoon'],
  ['ed.bg.dusk', 'Dusk'],
  ['ed.bg.bloom', 'Bloom'],
  ['ed.bg.neon', 'Neon'],
  ['ed.q.small', 'Small'],
  ['ed.q.balanced', 'Balanced'],
  ['ed.q.high', 'High'],
  ['ed.comp.smaller', '{pct}% smaller'],
  ['ed.comp.smaller1', '<1% smaller'],
  ['ed.comp.optimal', 'Already as small as it gets'],
  ['ed.lock', 'Lock'],
  ['ed.lock.tip', 'Keep aspect ratio'],
  ['ed.style.box', 'Box'],
  ['ed.style.pixel', 'Pixelate'],
  ['ed.style.blur', 'Blur'],
  ['ed.areas.empty', 'Drag over anything you want hidden.'],
  ['ed.areas.one', '{n} area'],
  ['ed.areas.many', '{n} areas'],
  ['ed.areas.sel', '1 selected'],
  ['ed.del.sel', 'Delete selected'],
  ['ed.tool.eraser', 'Eraser'],
  ['ed.tool.delete', 'Delete'],
  ['ed.ann.move', 'Move'],
  ['ed.ann.rect', 'Rect'],
  ['ed.ann.arrow', 'Arrow'],
  ['ed.ann.pen', 'Pen'],
  ['ed.ann.text', 'Text'],
  ['ed.ann.ph', 'Text…'],
  ['ed.ann.label', 'Annotation text'],
  ['ed.marks.empty', 'No marks yet — draw on the image.'],
  ['ed.marks.one', '{n} mark'],
  ['ed.marks.many', '{n} marks'],
];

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

  it('holds every English text as given, and no other key', () => {
    expect(Object.entries(en).sort()).toEqual([...ENGLISH].sort());
    expect(Object.values(fr).some((text) => text.includes("'"))).toBe(false);
  });

  it('does not overwrite a key of the shared dictionary', () => {
    const shared = new Set(Object.keys(BUILT_IN_MESSAGES.en));
    expect(Object.keys(en).filter((k) => shared.has(k))).toEqual([]);
  });
});
