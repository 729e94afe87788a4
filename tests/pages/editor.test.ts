// The editor page in jsdom against a fake bridge: opening, saving, closing,
// the history bar, language and the four panels as a user drives them.
import { afterEach, describe, expect, it } from 'vitest';
import { deferred, emit, type FakeBridge } from './page_support';
import {
  $,
  canvasPixel,
  choiceButton,
  closeEditorPage,
  editorResponder,
  key,
  move,
  openEditorPage,
  pictureSources,
  PREVIEW_RGB,
  settled,
  sliderInput,
  type Picture,
} from './editor_support';

const PHOTO: Picture = { w: 4000, h: 3000, preview: [1600, 1200] };
const LOGO: Picture = { w: 4000, h: 3000, preview: [1600, 1200], alpha: true };
const WIDE: Picture = { w: 6000, h: 4000, preview: [1600, 1067] };
const BROAD: Picture = { w: 3000, h: 2000, preview: [1600, 1067] };
const PICTURES = { 1: PHOTO, 2: LOGO, 3: WIDE, 4: BROAD };

let bridge: FakeBridge;

afterEach(closeEditorPage);

async function open(tool: string, id: number) {
  emit('cv:open-tool', { tool, id });
  await settled();
}

const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const info = () => $('info').textContent;

describe('opening', () => {
  it('shows only the second of two quick openings, whatever order the answers come in', async () => {
    const first = deferred();
    const second = deferred();
    bridge = await openEditorPage(editorResponder(PICTURES, () => null));
    const respond = bridge.respond;
    bridge.respond = (cmd, args) =>
      cmd === 'editor_load' ? (args.id === 1 ? first.promise : second.promise) : respond(cmd, args);
    emit('cv:open-tool', { tool: 'crop', id: 1 });
    emit('cv:open-tool', { tool: 'adjust', id: 3 });
    second.resolve({ png: '1600×1067', w: 6000, h: 4000 });
    await settled();
    first.resolve({ png: '1600×1200', w: 4000, h: 3000 });
    await settled();
    expect($('title').textContent).toBe('Adjust');
    expect($('fname').textContent).toBe('6000 × 4000');
    expect($('cropbox').hidden).toBe(true);
    expect(sent('editor_has_alpha').map((c) => c.args.id)).toEqual([3]);
  });

  it('reads the size line with transparency', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('crop', 2);
    expect($('fname').textContent).toBe('4000 × 3000 · transparent');
    expect($('title').textContent).toBe('Crop');
  });

  it('decodes a JPEG preview as a JPEG and a PNG one as a PNG', async () => {
    const base = editorResponder(PICTURES);
    bridge = await openEditorPage((cmd, args) =>
      cmd === 'editor_load' && args.id === 1
        ? { png: '/9j/1600×1200', w: 4000, h: 3000, alpha: false }
        : base(cmd, args),
    );
    pictureSources.length = 0;
    await open('crop', 1);
    expect($('controls').children.length).toBeGreaterThan(0);
    await open('crop', 2);
    expect(pictureSources.map((src) => src.split(';')[0])).toEqual(['data:image/jpeg', 'data:image/png']);
  });

  it("takes the alpha flag from the preview's answer without a second call", async () => {
    const base = editorResponder(PICTURES);
    bridge = await openEditorPage((cmd, args) =>
      cmd === 'editor_load' && args.id === 2 ? { png: '1600×1200', w: 4000, h: 3000, alpha: true } : base(cmd, args),
    );
    await open('crop', 2);
    expect($('fname').textContent).toBe('4000 × 3000 · transparent');
    expect($('controls').children.length).toBeGreaterThan(0);
    expect(bridge.commands()).not.toContain('editor_has_alpha');
  });

  it.each([
    ['a failing editor_load shows its text', { tool: 'crop', id: 99 }, () => null, 'bad id'],
    [
      'a failing alpha test shows its text',
      { tool: 'crop', id: 1 },
      (cmd: string) => (cmd === 'editor_has_alpha' ? Promise.reject(new Error("Couldn't open photo.jpg.")) : null),
      "Couldn't open photo.jpg.",
    ],
    ['a picture that fails to decode', { tool: 'crop', id: 5 }, () => null, "Couldn't load the image."],
  ])('%s', async (_, payload, other, text) => {
    const pictures = { ...PICTURES, 5: { w: 10, h: 10, preview: [0, 0] as [number, number] } };
    const base = editorResponder(pictures);
    bridge = await openEditorPage((cmd, args) => other(cmd) ?? base(cmd, args));
    await open(payload.tool, payload.id);
    expect(info()).toBe(text);
    expect($('controls').children).toHaveLength(0);
  });

  it("puts the program's text in as text, not markup", async () => {
    bridge = await openEditorPage((cmd, args) =>
      cmd === 'editor_load'
        ? Promise.reject(new Error('<img src=x onerror=alert(1)>'))
        : editorResponder(PICTURES)(cmd, args),
    );
    await open('crop', 1);
    expect(info()).toBe('<img src=x onerror=alert(1)>');
    expect($('info').querySelector('img')).toBeNull();
  });

  it('gives an unknown tool the title Edit and no panel', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('sharpen', 1);
    expect($('title').textContent).toBe('Edit');
    expect($('controls').children).toHaveLength(0);
    key('s', { ctrlKey: true });
    await settled();
    expect(bridge.commands().filter((c) => c.startsWith('save'))).toEqual([]);
  });

  it('takes its look from the program', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
    emit('cv:theme', 'anything');
    expect(document.documentElement.getAttribute('data-theme')).toBe('classic');
  });
});

describe('saving', () => {
  it('sends one save for two quick Ctrl+S, shows Saving… and resets after success', async () => {
    const save = deferred();
    bridge = await openEditorPage(editorResponder(PICTURES, (cmd) => (cmd === 'save_crop' ? save.promise : null)));
    await open('crop', 1);
    const first = key('s', { ctrlKey: true });
    key('s', { ctrlKey: true });
    expect(first.defaultPrevented).toBe(true);
    expect($('apply').textContent).toBe('Saving…');
    save.resolve(null);
    await settled();
    expect(sent('save_crop')).toEqual([
      { cmd: 'save_crop', args: { id: 1, x: 320, y: 240, w: 3360, h: 2520, radius: 0 } },
    ]);
    expect($('apply').textContent).toBe('Save crop');
    expect($<HTMLButtonElement>('apply').disabled).toBe(false);
    expect(($('cv') as HTMLCanvasElement).width).toBe(1);
  });

  it.each([
    ['bad id', "Couldn't save: bad id"],
    ['Select an area to crop.', 'Select an area to crop.'],
    ['That image is too large to save!', 'That image is too large to save!'],
  ])('a save failing with %j shows %j and stays dirty', async (failure, shown) => {
    bridge = await openEditorPage(
      editorResponder(PICTURES, (cmd) => (cmd === 'save_crop' ? Promise.reject(new Error(failure)) : null)),
    );
    await open('crop', 1);
    move(sliderInput('ed.sl.radius'), 10);
    $('apply').click();
    await settled();
    expect(info()).toBe(shown);
    expect($('apply').textContent).toBe('Save crop');
    emit('cv:editor-close', null);
    expect($('confirm').hidden).toBe(false);
  });

  it('a save ending after another opening leaves the new opening alone', async () => {
    const save = deferred();
    bridge = await openEditorPage(editorResponder(PICTURES, (cmd) => (cmd === 'save_ops' ? save.promise : null)));
    await open('adjust', 1);
    $('apply').click();
    await open('crop', 3);
    save.reject(new Error('disk full'));
    await settled();
    expect(sent('save_ops')[0].args.id).toBe(1);
    expect(info()).toBe('');
    expect($('title').textContent).toBe('Crop');
    expect($('apply').textContent).toBe('Save crop');
  });
});

describe('closing', () => {
  it('hides at once when nothing is unsaved', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('adjust', 1);
    emit('cv:editor-close', null);
    await settled();
    expect(bridge.commands()).toContain('editor_hide');
    expect($('confirm').hidden).toBe(true);
  });

  it('drops the answers of a picture closed while it loads', async () => {
    const load = deferred();
    bridge = await openEditorPage(editorResponder(PICTURES));
    const respond = bridge.respond;
    bridge.respond = (cmd, args) => (cmd === 'editor_load' ? load.promise : respond(cmd, args));
    emit('cv:open-tool', { tool: 'crop', id: 1 });
    emit('cv:editor-close', null);
    load.resolve({ png: '1600×1200', w: 4000, h: 3000 });
    await settled();
    expect(bridge.commands()).toContain('editor_hide');
    expect(bridge.commands()).not.toContain('editor_has_alpha');
    expect($('controls').children).toHaveLength(0);
  });

  it("asks after one slider move; Escape keeps the window, Don't save hides it", async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('adjust', 1);
    move(sliderInput('ed.sl.bright'), 20);
    emit('cv:editor-close', null);
    expect($('confirm').hidden).toBe(false);
    expect(document.activeElement).toBe($('cf-save'));
    key('Escape');
    expect($('confirm').hidden).toBe(true);
    expect(bridge.commands()).not.toContain('editor_hide');
    emit('cv:editor-close', null);
    $('cf-discard').click();
    await settled();
    expect(bridge.commands()).toContain('editor_hide');
  });

  it('ignores a close request while a save runs', async () => {
    const save = deferred();
    bridge = await openEditorPage(editorResponder(PICTURES, (cmd) => (cmd === 'save_ops' ? save.promise : null)));
    await open('adjust', 1);
    move(sliderInput('ed.sl.bright'), 20);
    $('apply').click();
    emit('cv:editor-close', null);
    expect($('confirm').hidden).toBe(true);
    expect(bridge.commands()).not.toContain('editor_hide');
    save.resolve(null);
    await settled();
  });
});

describe('shell', () => {
  it.each(['crop', 'bg', 'compress', 'resize', 'adjust'])('keeps the history bar hidden in %s', async (tool) => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open(tool, 1);
    expect($('histbar').hidden).toBe(true);
  });

  it("keeps the panel's values through a language switch", async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('crop', 1);
    choiceButton('ed.sec.aspect', '1:1').click();
    move(sliderInput('ed.sl.radius'), 30);
    emit('cv:lang', 'fr');
    await settled();
    expect($('title').textContent).toBe('Recadrer');
    expect(sliderInput('ed.sl.radius').value).toBe('30');
    expect(choiceButton('ed.sec.aspect', '1:1').getAttribute('aria-checked')).toBe('true');
    expect($('apply').textContent).toBe('Enregistrer le recadrage');
    $('apply').click();
    await settled();
    const args = sent('save_crop')[0].args;
    expect(args.w).toBe(args.h);
  });

  it('zooms with the bar and the keyboard between 100 % and 800 %', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('adjust', 1);
    expect($('zoombar').hidden).toBe(false);
    $('zin').click();
    expect($('zpct').textContent).toBe('125%');
    for (let i = 0; i < 12; i++) key('=', { ctrlKey: true });
    expect($('zpct').textContent).toBe('800%');
    key('0', { ctrlKey: true });
    expect($('zpct').textContent).toBe('100%');
    $('zout').click();
    expect($('zpct').textContent).toBe('100%');
    const wheel = new WheelEvent('wheel', { deltaY: -100, clientX: 300, clientY: 200, cancelable: true });
    $('stage').dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect($('zpct').textContent).toBe('116%');
    key(' ');
    expect($('stage').classList.contains('can-pan')).toBe(true);
    document.body.dispatchEvent(new KeyboardEvent('keyup', { key: ' ', bubbles: true }));
    expect($('stage').classList.contains('can-pan')).toBe(false);
  });
});

describe('panels', () => {
  it('crop: 1:1 on 3000 × 2000 sends a square', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('crop', 4);
    choiceButton('ed.sec.aspect', '1:1').click();
    $('apply').click();
    await settled();
    const args = sent('save_crop')[0].args;
    // The square fills the height: 2000 × 2000 around the centre.
    expect(args).toMatchObject({ y: 0, w: 2000, h: 2000 });
  });

  it('crop: the size inputs show source pixels and take them', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('crop', 1);
    const [w, h] = [...document.querySelectorAll<HTMLInputElement>('#controls input[type=number]')];
    expect([w.value, h.value]).toEqual(['3360', '2520']);
    move(w, '1000', 'change');
    move(sliderInput('ed.sl.radius'), 50);
    $('apply').click();
    await settled();
    expect(sent('save_crop')[0].args).toMatchObject({ w: 1000, h: 2520, radius: 500 });
  });

  it('crop: dragging the left handle past the edge shrinks the box; a move keeps its size', async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('crop', 1);
    const pointer = (type: string, target: Element, x: number, y = 0) =>
      target.dispatchEvent(new PointerEvent(type, { pointerId: 1, button: 0, clientX: x, clientY: y, bubbles: true }));
    const box = $('cropbox');
    const left = box.querySelector('.ed-handle.w')!;
    pointer('pointerdown', left, 500);
    pointer('pointermove', box, -1500);
    pointer('pointerup', box, -1500);
    // Stage 1000 × 700 fits 1600 × 1200 at 652 / 1200: the box starts 128 canvas px from the edge.
    pointer('pointerdown', box, 0);
    pointer('pointermove', box, 30, 20);
    pointer('pointerup', box, 30, 20);
    $('apply').click();
    await settled();
    const A = 652 / 1200;
    expect(sent('save_crop')[0].args).toEqual({
      id: 1,
      x: Math.round((30 / A) * 2.5),
      y: Math.round((128 * 0.75 + 20 / A) * 2.5),
      w: 3680,
      h: 2520,
      radius: 0,
    });
  });

  it('compress: estimates 200 ms after the last change and drops a stale answer', async () => {
    const answers: ReturnType<typeof deferred>[] = [];
    bridge = await openEditorPage(
      editorResponder(PICTURES, (cmd) => {
        if (cmd !== 'compress_estimate') return null;
        answers.push(deferred());
        return answers[answers.length - 1].promise;
      }),
    );
    await open('compress', 1);
    await new Promise((r) => setTimeout(r, 230));
    expect(sent('compress_estimate').map((c) => c.args)).toEqual([{ id: 1, quality: 75, maxEdge: 0 }]);
    choiceButton('ed.sec.edge', '1920').click();
    move(sliderInput('ed.sl.quality'), 50);
    await new Promise((r) => setTimeout(r, 230));
    expect(sent('compress_estimate').map((c) => c.args)).toEqual([
      { id: 1, quality: 75, maxEdge: 0 },
      { id: 1, quality: 50, maxEdge: 1920 },
    ]);
    answers[1].resolve({ size: 600_000, orig: 2_500_000, smaller: true, ext: 'jpg' });
    await settled();
    answers[0].resolve({ size: 3_000_000, orig: 2_500_000, smaller: false, ext: 'jpg' });
    await settled();
    expect(info()).toBe('2.38 MB → ~586 KB JPG · 76% smaller');
    expect($<HTMLButtonElement>('apply').disabled).toBe(false);
    $('apply').click();
    await settled();
    expect(sent('save_compress')[0].args).toEqual({ id: 1, quality: 50, maxEdge: 1920 });
  });

  it('compress: an answer that is not smaller disables Apply; the kept values survive a reopening', async () => {
    bridge = await openEditorPage(
      editorResponder(PICTURES, (cmd) =>
        cmd === 'compress_estimate' ? { size: 3_000_000, orig: 2_500_000, smaller: false, ext: 'webp' } : null,
      ),
    );
    await open('compress', 1);
    choiceButton('ed.sec.quality', 'High').click();
    await new Promise((r) => setTimeout(r, 230));
    expect(info()).toBe('Already as small as it gets');
    expect($<HTMLButtonElement>('apply').disabled).toBe(true);
    await open('compress', 2);
    expect(sliderInput('ed.sl.quality').value).toBe('88');
    expect(choiceButton('ed.sec.quality', 'High').classList.contains('on')).toBe(true);
  });

  it.each([
    ['4K on 6000 × 4000', 3, (c: () => void) => c(), '4K', { w: 4096, h: 2731 }],
    ['W 1000 with the lock', 1, null, '1000', { w: 1000, h: 750 }],
    ['W 0 with the lock', 1, null, '0', { w: 1, h: 1 }],
    ['W of text', 1, null, 'x', { w: 1, h: 1 }],
  ] as const)('resize: %s', async (_, id, edgeChoice, value, size) => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('resize', id);
    if (edgeChoice) choiceButton('ed.sec.edge', value).click();
    else move(document.querySelector<HTMLInputElement>('#controls input[name=w]')!, value, 'change');
    expect(info()).toBe(`${id === 3 ? '6000 × 4000' : '4000 × 3000'} → ${size.w} × ${size.h}`);
    $('apply').click();
    await settled();
    expect(sent('save_resize')[0].args).toEqual({ id, ...size });
  });

  it("adjust: nothing at 0, the matrix on the preview's pixels once moved, the four values sent", async () => {
    bridge = await openEditorPage(editorResponder(PICTURES));
    await open('adjust', 1);
    const cv = $<HTMLCanvasElement>('cv');
    expect(cv.style.filter).toBe('');
    expect(canvasPixel(cv)).toEqual([...PREVIEW_RGB, 255]);
    move(sliderInput('ed.sl.warm'), -40);
    move(sliderInput('ed.sl.sat'), -100);
    await settled();
    const values = document.getElementById('adjm')!.getAttribute('values')!.split(' ').map(Number);
    expect(values).toHaveLength(20);
    // Grey, then 0.6 × 40 taken from red and given to blue (the program truncates where the preview rounds).
    const [r, g, b, a] = canvasPixel(cv);
    expect([r, g, b, a]).toEqual([94, 112, 142, 255]);
    expect(sliderInput('ed.sl.warm').parentElement!.querySelector('output')!.textContent).toBe('-40');
    move(sliderInput('ed.sl.warm'), 0);
    move(sliderInput('ed.sl.sat'), 0);
    await settled();
    expect(canvasPixel(cv)).toEqual([...PREVIEW_RGB, 255]);
    expect(sliderInput('ed.sl.sat').parentElement!.querySelector('output')!.textContent).toBe('0');
    move(sliderInput('ed.sl.sat'), 30);
    expect(sliderInput('ed.sl.sat').parentElement!.querySelector('output')!.textContent).toBe('+30');
    $('apply').click();
    await settled();
    expect(sent('save_ops')[0].args).toEqual({
      id: 1,
      tool: 'adjust',
      params: { brightness: 0, contrast: 0, saturation: 30, temperature: 0 },
    });
    await open('adjust', 1);
    $('reset').click();
    await settled();
    expect(canvasPixel($<HTMLCanvasElement>('cv'))).toEqual([...PREVIEW_RGB, 255]);
    emit('cv:editor-close', null);
    expect($('confirm').hidden).toBe(true);
  });
});
