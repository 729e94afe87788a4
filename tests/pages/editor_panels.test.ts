// The Redact, Annotate and Add background panels in jsdom, driven as a user
// drives them: pointer drags over the picture, keys, buttons; the fake
// bridge records what the page sends.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { emit, type FakeBridge } from './page_support';
import {
  $,
  choiceButton,
  closeEditorPage,
  editorResponder,
  key,
  move,
  openEditorPage,
  settled,
  sliderInput,
  type Picture,
} from './editor_support';

const PHOTO: Picture = { w: 4000, h: 3000, preview: [1600, 1200] };
const WIDE: Picture = { w: 1000, h: 500, preview: [1000, 500] };
const PICTURES = { 1: PHOTO, 2: WIDE };
// The stage of 1000 × 700 fits a 1600 × 1200 preview at 652 / 1200 (see the shell's tests).
const A = 652 / 1200;

let bridge: FakeBridge;
let dataUrl = 'data:image/png;base64,UE5H';
let encoded: { w: number; h: number }[] = [];

// What the page encodes: the canvases' sizes, answered with `dataUrl`.
function recordEncoding(): void {
  HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement) {
    encoded.push({ w: this.width, h: this.height });
    return dataUrl;
  };
}

function responder(backgrounds: unknown = []) {
  return editorResponder(PICTURES, (cmd, args) => {
    if (cmd === 'abstract_bgs') return backgrounds;
    if (cmd === 'editor_load_full') {
      const picture = PICTURES[args.id as 1 | 2];
      return { png: `${picture.w}×${picture.h}`, w: picture.w, h: picture.h };
    }
    return null;
  });
}

async function start(backgrounds: unknown = []) {
  recordEncoding();
  bridge = await openEditorPage(responder(backgrounds));
}

async function open(tool: string, id = 1) {
  emit('cv:open-tool', { tool, id });
  await settled();
}

const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const count = () => document.querySelector('.ed-count')!.textContent;

// A drag in preview pixels of the 1600 × 1200 preview, through screen points.
function drag(target: HTMLElement, points: [number, number][], scale = A): void {
  const fire = (type: string, [x, y]: [number, number]) =>
    target.dispatchEvent(
      new PointerEvent(type, { pointerId: 1, button: 0, clientX: x * scale, clientY: y * scale, bubbles: true }),
    );
  fire('pointerdown', points[0]);
  for (const p of points.slice(1)) fire('pointermove', p);
  fire('pointerup', points[points.length - 1]);
}

const toolButton = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.ed-tool-btn')].find((b) => b.textContent === label)!;
const undo = () => key('z', { ctrlKey: true });
const redo = () => key('z', { ctrlKey: true, shiftKey: true });

beforeEach(() => {
  dataUrl = 'data:image/png;base64,UE5H';
  encoded = [];
});
afterEach(closeEditorPage);

describe('redact', () => {
  it('draws an area, and a 3-px drag selects the area under the release point instead', async () => {
    await start();
    await open('redact');
    expect(count()).toBe('Drag over anything you want hidden.');
    expect($('histbar').hidden).toBe(false);
    drag($('cv'), [
      [100, 100],
      [300, 200],
    ]);
    expect(count()).toBe('1 area · 1 selected');
    $('cv').dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 0, clientX: 10, clientY: 10 }));
    $('cv').dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, button: 0, clientX: 10, clientY: 10 }));
    expect(count()).toBe('1 area');
    // From just outside the area, 3 screen pixels into it.
    const from = [100 * A - 1, 150 * A] as [number, number];
    drag($('cv'), [from, [from[0] + 3, from[1]]], 1);
    expect(count()).toBe('1 area · 1 selected');
    expect($('eundo').hasAttribute('disabled')).toBe(false);
  });

  it('the eraser scrubs every area it comes within 14 screen px of, and one undo brings the drag back', async () => {
    await start();
    await open('redact');
    drag($('cv'), [
      [100, 100],
      [200, 200],
    ]);
    drag($('cv'), [
      [400, 100],
      [500, 200],
    ]);
    drag($('cv'), [
      [800, 800],
      [900, 900],
    ]);
    expect(count()).toBe('3 areas · 1 selected');
    toolButton('Eraser').click();
    // 12 screen pixels left of the first, then past the second.
    drag($('cv'), [
      [100 - 12 / A, 150],
      [300, 150],
      [400 - 12 / A, 150],
    ]);
    expect(count()).toBe('1 area');
    undo();
    expect(count()).toBe('3 areas');
    redo();
    expect(count()).toBe('1 area');
  });

  it('Delete with no selection clears all, undo restores it; the Delete key removes only the selection', async () => {
    await start();
    await open('redact');
    drag($('cv'), [
      [100, 100],
      [200, 200],
    ]);
    drag($('cv'), [
      [400, 100],
      [500, 200],
    ]);
    const del = toolButton('Delete');
    expect(del.title).toBe('Delete selected');
    key('Backspace');
    expect(count()).toBe('1 area');
    undo();
    expect(count()).toBe('2 areas');
    expect(del.title).toBe('Clear all');
    key('Delete');
    expect(count()).toBe('2 areas');
    del.click();
    expect(count()).toBe('Drag over anything you want hidden.');
    expect(del.disabled).toBe(true);
    undo();
    expect(count()).toBe('2 areas');
  });

  it('a style change restyles the selected area and is kept; Apply sends the areas in preview pixels', async () => {
    await start();
    await open('redact');
    drag($('cv'), [
      [100, 100],
      [200, 200],
    ]);
    choiceButton('ed.sec.style', 'Pixelate').click();
    expect(document.querySelector<HTMLElement>('[data-section="ed.sec.color"]')!.hidden).toBe(true);
    move(sliderInput('ed.sl.block'), 24);
    drag($('cv'), [
      [300, 300],
      [500, 400],
    ]);
    $('apply').click();
    await settled();
    // Nothing is encoded in the page and no full picture is fetched: the program draws the areas.
    expect(encoded).toEqual([]);
    expect(bridge.commands()).not.toContain('editor_load_full');
    const [save] = sent('save_ops').map((c) => c.args);
    expect(save).toEqual({
      id: 1,
      tool: 'redact',
      params: {
        width: 1600,
        height: 1200,
        areas: [
          {
            x: expect.closeTo(100),
            y: expect.closeTo(100),
            w: expect.closeTo(100),
            h: expect.closeTo(100),
            style: 'pixel',
            color: '#000000',
            amt: 24,
          },
          {
            x: expect.closeTo(300),
            y: expect.closeTo(300),
            w: expect.closeTo(200),
            h: expect.closeTo(100),
            style: 'pixel',
            color: '#000000',
            amt: 24,
          },
        ],
      },
    });
    await open('redact');
    expect(choiceButton('ed.sec.style', 'Pixelate').getAttribute('aria-checked')).toBe('true');
    expect(sliderInput('ed.sl.block').value).toBe('24');
    expect(count()).toBe('Drag over anything you want hidden.');
  });

  it('Apply waits for an area, again once the last one is gone; Ctrl+S sends nothing meanwhile', async () => {
    await start();
    await open('redact');
    expect($('apply').hasAttribute('disabled')).toBe(true);
    key('s', { ctrlKey: true });
    await settled();
    drag($('cv'), [
      [100, 100],
      [200, 200],
    ]);
    expect($('apply').hasAttribute('disabled')).toBe(false);
    toolButton('Delete').click();
    expect(count()).toBe('Drag over anything you want hidden.');
    expect($('apply').hasAttribute('disabled')).toBe(true);
    key('s', { ctrlKey: true });
    await settled();
    expect(sent('save_ops')).toHaveLength(0);
    undo();
    expect($('apply').hasAttribute('disabled')).toBe(false);
    key('s', { ctrlKey: true });
    await settled();
    expect(sent('save_ops')).toHaveLength(1);
  });

  it('a pixelated or blurred area replaces what it covers, so a translucent picture never shows through', async () => {
    await start();
    const { drawArea } = await import('../../web/src/pages/editor/redact');
    const blur = await import('../../web/src/pages/editor/blur');
    blur.setBlurPath('script');
    const calls: string[] = [];
    const recorder = new Proxy({} as Record<string, unknown>, {
      get: (_, name) =>
        typeof name === 'string' && !['fillStyle', 'filter', 'imageSmoothingEnabled'].includes(name)
          ? (...args: unknown[]) => {
              calls.push(`${name}(${args.filter((a) => typeof a === 'number').join(',')})`);
              return name === 'getImageData' ? { data: new Uint8ClampedArray(0) } : undefined;
            }
          : undefined,
      set: () => true,
    }) as unknown as CanvasRenderingContext2D;
    const source = { width: 40, height: 30 } as unknown as HTMLCanvasElement;
    for (const style of ['pixel', 'blur'] as const) {
      calls.length = 0;
      drawArea(recorder, { x: 4, y: 5, w: 10, h: 8, style, color: '#000000', amt: 4 }, 1, source, 40, 30);
      const cleared = calls.indexOf('clearRect(4,5,10,8)');
      expect([style, cleared]).not.toEqual([style, -1]);
      expect(calls.slice(cleared).some((c) => c.startsWith('drawImage'))).toBe(true);
      expect(calls.slice(0, cleared).filter((c) => c.startsWith('drawImage(') && c.endsWith(',4,5,10,8)'))).toEqual([]);
    }
    blur.setBlurPath(null);
  });

  it('where nothing can blur, the blur style is disabled', async () => {
    await start();
    const blur = await import('../../web/src/pages/editor/blur');
    blur.setBlurPath('none');
    await open('redact');
    expect(choiceButton('ed.sec.style', 'Blur').disabled).toBe(true);
    blur.setBlurPath(null);
  });
});

describe('annotate', () => {
  const tool = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[data-section="ed.sec.tool"] button')].find(
      (b) => b.textContent === label,
    )!;

  it('sends a rect of 4000 × 3000 at 1600 × 1200 in picture pixels; Apply waits for a mark, again after Clear all', async () => {
    await start();
    await open('annotate');
    expect($('apply').hasAttribute('disabled')).toBe(true);
    drag($('ov'), [
      [100, 100],
      [300, 200],
    ]);
    expect(count()).toBe('1 mark');
    expect($('apply').hasAttribute('disabled')).toBe(false);
    [...document.querySelectorAll('button')].find((b) => b.textContent === 'Clear all')!.click();
    expect($('apply').hasAttribute('disabled')).toBe(true);
    undo();
    expect($('apply').hasAttribute('disabled')).toBe(false);
    $('apply').click();
    await settled();
    expect(sent('save_ops').map((c) => c.args)).toEqual([
      {
        id: 1,
        tool: 'annotate',
        params: { items: [{ kind: 'rect', x: 250, y: 250, w: 500, h: 250, color: '#ff4d24', stroke: 7.5 }] },
      },
    ]);
  });

  it('keeps neither an arrow of 2 screen px nor a pen click; keeps a pen stroke', async () => {
    await start();
    await open('annotate');
    tool('Arrow').click();
    drag($('ov'), [
      [100, 100],
      [100 + 2 / A, 100],
    ]);
    tool('Pen').click();
    drag($('ov'), [[300, 300]]);
    expect(count()).toBe('No marks yet — draw on the image.');
    drag($('ov'), [
      [300, 300],
      [300.5, 300],
      [310, 310],
    ]);
    expect(count()).toBe('1 mark');
  });

  it('after 101 changes only the last 100 can be undone', async () => {
    await start();
    await open('annotate');
    for (let i = 0; i < 101; i++)
      drag($('ov'), [
        [10 + i, 10],
        [60 + i, 60],
      ]);
    expect(count()).toBe('101 marks');
    for (let i = 0; i < 101; i++) $('eundo').click();
    expect(count()).toBe('1 mark');
    expect($('eundo').hasAttribute('disabled')).toBe(true);
    key('y', { ctrlKey: true });
    expect(count()).toBe('2 marks');
  });

  it('the text field: Enter keeps, Escape and empty text keep nothing, its keys stay out of the page', async () => {
    await start();
    await open('annotate');
    tool('Text').click();
    const field = () => document.querySelector<HTMLInputElement>('.ann-input');
    drag($('ov'), [[100, 100]]);
    expect(document.activeElement).toBe(field());
    expect(field()!.classList.contains('ed-ann-field')).toBe(true);
    expect(field()!.placeholder).toBe('Text…');
    field()!.value = 'Hello';
    expect(key('s', { ctrlKey: true }, field()!).defaultPrevented).toBe(false);
    key('Enter', {}, field()!);
    expect(field()).toBeNull();
    expect(count()).toBe('1 mark');
    drag($('ov'), [[400, 400]]);
    field()!.value = 'gone';
    key('Escape', {}, field()!);
    drag($('ov'), [[500, 500]]);
    field()!.value = '   ';
    field()!.blur();
    expect(count()).toBe('1 mark');
    $('apply').click();
    await settled();
    expect(sent('save_ops')[0].args.params).toEqual({
      items: [{ kind: 'text', x: 250, y: 250, text: 'Hello', color: '#ff4d24', size: 80 }],
    });
  });

  it('Move drags a mark and the Delete key removes it, undoably', async () => {
    await start();
    await open('annotate');
    drag($('ov'), [
      [100, 100],
      [300, 200],
    ]);
    tool('Move').click();
    drag($('ov'), [
      [200, 100],
      [250, 150],
    ]);
    key('Delete');
    expect(count()).toBe('No marks yet — draw on the image.');
    undo();
    $('apply').click();
    await settled();
    expect(sent('save_ops')[0].args.params).toMatchObject({ items: [{ x: 375, y: 375, w: 500, h: 250 }] });
  });
});

describe('add background', () => {
  const tiles = () => [...document.querySelectorAll<HTMLButtonElement>('.ed-tile')];
  const marked = () =>
    tiles()
      .filter((b) => b.classList.contains('on'))
      .map((b) => b.title);
  const note = () => document.querySelector<HTMLElement>('.ed-note')!;

  it('with no backgrounds shows "Not installed" under Abstract, keeps Frost and asks nothing on close', async () => {
    await start([]);
    await open('bg', 2);
    expect(choiceButton('ed.sec.background', 'Abstract').getAttribute('aria-checked')).toBe('true');
    expect(note().hidden).toBe(false);
    expect(note().textContent).toBe('Not installed');
    choiceButton('ed.sec.background', 'Glass').click();
    expect(marked()).toEqual(['Frost']);
    emit('cv:editor-close', null);
    await settled();
    expect(bridge.commands()).toContain('editor_hide');
  });

  it('a first use with backgrounds chooses the first, is already dirty and shows names as text', async () => {
    await start([
      { name: '<b>dune</b>', b64: '40×30' },
      { name: 'lagoon', b64: '40×30' },
    ]);
    await open('bg', 2);
    expect(tiles().map((b) => b.querySelector('span')!.textContent)).toEqual(['<b>dune</b>', 'Lagoon']);
    expect(tiles()[0].querySelector('b')).toBeNull();
    expect(marked()).toEqual(['<b>dune</b>']);
    emit('cv:editor-close', null);
    await settled();
    expect($('confirm').hidden).toBe(false);
  });

  it('one background that does not decode leaves the list empty', async () => {
    await start([
      { name: 'dune', b64: '40×30' },
      { name: 'broken', b64: 'BAD' },
    ]);
    await open('bg', 2);
    expect(note().textContent).toBe('Not installed');
    expect(tiles()).toHaveLength(0);
  });

  it('padding 10 % on 1000 × 500 composes 1100 × 600 and 1100 × 1100 at 1:1; the save describes it', async () => {
    await start();
    await open('bg', 2);
    expect([$<HTMLCanvasElement>('cv').width, $<HTMLCanvasElement>('cv').height]).toEqual([1100, 600]);
    choiceButton('ed.sec.canvas', '1:1').click();
    expect([$<HTMLCanvasElement>('cv').width, $<HTMLCanvasElement>('cv').height]).toEqual([1100, 1100]);
    $('apply').click();
    await settled();
    expect(encoded).toEqual([]);
    expect(sent('save_ops').map((c) => c.args)).toEqual([
      {
        id: 2,
        tool: 'bg',
        params: {
          padding: 10,
          corners: 16,
          shadow: 30,
          ratio: '1:1',
          edge: true,
          fill: { cat: 'glass', tint: 'rgba(255,255,255,.28)', blur: 0.06, saturation: 1.4 },
        },
      },
    ]);
  });

  it("each fill goes to the program as its preset's values; a background by its file name", async () => {
    await start([{ name: 'dune', b64: '40×30' }]);
    const saved = async () => {
      $('apply').click();
      await settled();
      return sent('save_ops').pop()!.args.params as { fill: unknown };
    };
    await open('bg', 2);
    expect((await saved()).fill).toEqual({ cat: 'abstract', name: 'dune' });
    await open('bg', 2);
    choiceButton('ed.sec.background', 'Gradient').click();
    tiles()
      .find((b) => b.title === 'Peach')!
      .click();
    expect((await saved()).fill).toEqual({ cat: 'grad', stops: ['#ffd3a5', '#fd6585'], angle: 160 });
    await open('bg', 2);
    choiceButton('ed.sec.background', 'Mesh').click();
    tiles()
      .find((b) => b.title === 'Dawn')!
      .click();
    expect((await saved()).fill).toEqual({
      cat: 'mesh',
      base: '#ffe9d6',
      blobs: [
        { fx: 0.1, fy: 0.1, r: 0.7, color: '#ffb47a' },
        { fx: 0.9, fy: 0.2, r: 0.6, color: '#ff7aa8' },
        { fx: 0.6, fy: 1, r: 0.8, color: '#ffd76a' },
      ],
    });
    await open('bg', 2);
    choiceButton('ed.sec.background', 'Solid').click();
    document.querySelector<HTMLButtonElement>('.ed-swatch[data-color="#2563eb"]')!.click();
    expect((await saved()).fill).toEqual({ cat: 'solid', color: '#2563eb' });
    await open('bg', 2);
    choiceButton('ed.sec.background', 'None').click();
    expect((await saved()).fill).toEqual({ cat: 'none' });
  });

  it('marks the glass Ocean, not the gradient Ocean, after a language change', async () => {
    await start();
    await open('bg', 2);
    choiceButton('ed.sec.background', 'Glass').click();
    tiles()
      .find((b) => b.title === 'Ocean')!
      .click();
    move(sliderInput('ed.sl.padding'), 20);
    emit('cv:lang', 'fr');
    await settled();
    expect(choiceButton('ed.sec.background', 'Verre').getAttribute('aria-checked')).toBe('true');
    expect(marked()).toEqual(['Océan']);
    expect(sliderInput('ed.sl.padding').value).toBe('20');
    choiceButton('ed.sec.background', 'Dégradé').click();
    expect(marked()).toEqual([]);
  });

  it('None chooses the transparent tile at once; Reset brings Frost back, not dirty', async () => {
    await start();
    await open('bg', 2);
    choiceButton('ed.sec.background', 'None').click();
    expect(marked()).toEqual(['Transparent']);
    $('reset').click();
    expect(marked()).toEqual(['Frost']);
    emit('cv:editor-close', null);
    await settled();
    expect(bridge.commands()).toContain('editor_hide');
  });
});
