// The tool page in jsdom against a fake bridge, and its pure model.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_MESSAGES } from '../../web/src/shared/messages';
import {
  collectParams,
  layoutJoin,
  reorderByDrag,
  stepValue,
  type ToolField,
} from '../../web/src/pages/tool/tool_model';
import {
  emit,
  installBridge,
  loadPage,
  removePageListeners,
  settle,
  trackPageListeners,
  type FakeBridge,
} from './page_support';

let bridge: FakeBridge;
let builtins: string[];
// Natural sizes of the thumbnails the fake program answers, by path; a path without one fails.
let thumbSizes: Record<string, [number, number]>;

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const form = () => $<HTMLFormElement>('tool-form');
const input = (name: string) => form().elements.namedItem(name) as HTMLInputElement;
const frames = () => new Promise((r) => setTimeout(r, 60));
const applied = () => bridge.calls.filter((c) => c.cmd === 'tool_apply').map((c) => c.args.params);

const TRIM: ToolField[] = [
  { key: 'start', label: 'Start', kind: 'time', default: 0, min: 0, max: 8.32, step: 0.1, unit: 's' },
  { key: 'end', label: 'End', kind: 'time', default: 8.32, min: 0, max: 8.32, step: 0.1, unit: 's' },
];
const SNAPSHOT: ToolField = {
  key: 'at',
  label: 'Frame at',
  kind: 'time',
  min: 0,
  max: 8,
  step: 0.1,
  unit: 's',
  placeholder: 'midpoint (50%)',
  optional: true,
};
const JOIN: ToolField[] = [
  {
    key: 'layout',
    label: 'Layout',
    kind: 'select',
    options: ['Side by side', 'Stacked', 'Grid'],
    default: 'Side by side',
  },
  { key: 'gap', label: 'Gap', kind: 'range', default: 0, min: 0, max: 200, step: 1, unit: 'px' },
];

// Stands in for the browser's image decoding, which jsdom lacks.
class FakeImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  naturalHeight = 0;
  set src(value: string) {
    const size = value.startsWith('data:size/') ? value.slice(10).split('x').map(Number) : null;
    queueMicrotask(() => {
      if (!size) return this.onerror?.();
      [this.naturalWidth, this.naturalHeight] = size;
      this.onload?.();
    });
  }
}

function pointer(type: string, x: number, y: number): Event {
  const Ctor = typeof PointerEvent === 'function' ? PointerEvent : MouseEvent;
  return new Ctor(type, { clientX: x, clientY: y, bubbles: true, button: 0 });
}

function key(target: Element, k: string): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e;
}

async function init(payload: Record<string, unknown>): Promise<void> {
  emit('cv:tool-init', {
    tool: 'Trim',
    name: 'clip.mp4',
    count: 1,
    family: 'video',
    paths: ['/v/clip.mp4'],
    ...payload,
  });
  await settle();
  await settle();
}

beforeEach(async () => {
  trackPageListeners();
  vi.resetModules();
  vi.stubGlobal('Image', FakeImage);
  loadPage('tool');
  thumbSizes = {};
  bridge = installBridge((cmd, args) => {
    if (cmd === 'get_state') return { language: 'en', appearance: 'dark' };
    if (cmd === 'tool_thumb') {
      const size = thumbSizes[String(args.path)];
      return size ? `data:size/${size[0]}x${size[1]}` : Promise.reject('not a picture');
    }
    return null;
  });
  builtins = [];
  window.__cv!.builtin = (call: string) => {
    builtins.push(call);
    return Promise.resolve(null);
  };
  await import('../../web/src/pages/tool/tool');
  await settle();
});

afterEach(() => {
  removePageListeners();
  vi.unstubAllGlobals();
  delete window.__cv;
});

describe('tool page', () => {
  it('follows the appearance, light or dark, else the device', async () => {
    expect(document.documentElement.getAttribute('data-appearance')).toBe('dark');
    emit('cv:appearance', 'light');
    expect(document.documentElement.getAttribute('data-appearance')).toBe('light');
    emit('cv:appearance', 'sepia');
    expect(document.documentElement.getAttribute('data-appearance')).toBe('device');
    expect(document.documentElement.getAttribute('data-theme')).toBe('deck');
  });

  it('renders every field kind with its defaults and submits numbers and texts', async () => {
    Object.defineProperty($('tool-card'), 'scrollHeight', { value: 288, configurable: true });
    await init({
      count: 3,
      fields: [
        ...TRIM,
        { key: 'dur', label: 'Duration', kind: 'number', default: 1, min: 0.1, max: 60, step: 0.1, unit: 's' },
        { key: 'factor', label: 'Speed', kind: 'select', options: ['0.5x', '2x', '4x'], default: '2x' },
        JOIN[1],
        { key: 'range', label: 'Pages', kind: 'text', default: '1-3' },
        { key: 'title', label: 'Title', kind: 'odd' },
      ],
    });
    expect($('tool-title').textContent).toBe('Trim');
    expect($('tool-sub').textContent).toBe('clip.mp4 +2 more');
    const labels = [...document.querySelectorAll('.tool-label')].map((l) => l.textContent);
    expect(labels).toEqual(['Start', 'End', 'Duration', 'Speed', 'Gap', 'Pages', 'Title']);

    const end = input('end');
    expect([end.type, end.value, end.step, end.min, end.max, end.required]).toEqual([
      'number',
      '8.32',
      'any',
      '0',
      '8.32',
      true,
    ]);
    expect(end.nextElementSibling!.textContent).toBe('s');
    expect(input('factor').type).toBe('hidden');
    expect(input('factor').value).toBe('2x');
    expect(document.querySelector('.lb-button')!.textContent).toBe('2x');
    expect([input('gap').type, input('gap').value, input('gap').step]).toEqual(['range', '0', '1']);
    expect(document.querySelector('.tool-range-value')!.textContent).toBe('0 px');
    expect([input('range').type, input('range').value, input('range').spellcheck]).toEqual(['text', '1-3', false]);
    expect([input('title').type, input('title').value]).toEqual(['text', '']);
    expect(document.activeElement).toBe(input('start'));

    // Asked at once, so that the window comes at its form's size; two frames
    // later only when the height has changed meanwhile.
    const resizes = () => bridge.calls.filter((c) => c.cmd === 'tool_resize').map((c) => c.args);
    expect(resizes()).toEqual([{ height: 300 }]);
    await frames();
    expect(resizes()).toEqual([{ height: 300 }]);

    // A probed default that is no multiple of the step applies as it is.
    expect(form().checkValidity()).toBe(true);
    form().requestSubmit();
    expect(applied()).toEqual([{ start: 0, end: 8.32, dur: 1, factor: '2x', gap: 0, range: '1-3', title: '' }]);
  });

  it('steps number inputs by the field step on the arrow keys, within min and max', async () => {
    await init({ fields: TRIM });
    const end = input('end');
    key(end, 'ArrowDown');
    expect(end.value).toBe('8.22');
    key(end, 'ArrowUp');
    key(end, 'ArrowUp');
    expect(end.value).toBe('8.32');
    expect(stepValue(TRIM[0], '', 1)).toBe('0');
    expect(stepValue({ key: 'n', kind: 'number' }, '2', -1)).toBe('1');
  });

  it('leaves an optional field out when empty and refuses an empty required one', async () => {
    await init({ tool: 'Snapshot', fields: [SNAPSHOT] });
    expect(input('at').required).toBe(false);
    expect(input('at').placeholder).toBe('midpoint (50%)');
    form().requestSubmit();
    input('at').value = '2.5';
    form().requestSubmit();
    expect(applied()).toEqual([{}, { at: 2.5 }]);

    await init({ fields: TRIM });
    input('end').value = '';
    expect(form().checkValidity()).toBe(false);
    form().requestSubmit();
    expect(applied()).toHaveLength(2);
    // Past the browser's checks a required field falls back to its default, else 0.
    expect(collectParams(TRIM, () => '')).toEqual({ start: 0, end: 8.32 });
    expect(collectParams([{ key: 'x', kind: 'number' }], () => 'abc')).toEqual({ x: 0 });
  });

  it('works the list box with its keys without cancelling the window', async () => {
    await init({
      tool: 'Speed',
      fields: [{ key: 'factor', label: 'Speed', kind: 'select', options: ['0.5x', '2x', '4x'], default: '2x' }],
    });
    const button = document.querySelector<HTMLButtonElement>('.lb-button')!;
    const popup = document.querySelector<HTMLElement>('.lb-popup')!;
    const highlighted = () => document.querySelector('.lb-option.hl')?.textContent;
    const changes: string[] = [];
    form().addEventListener('change', () => changes.push(input('factor').value));

    expect(document.activeElement).toBe(button);
    key(button, 'ArrowDown');
    expect(popup.hidden).toBe(false);
    expect(highlighted()).toBe('2x');
    key(button, 'ArrowDown');
    key(button, 'ArrowDown');
    expect(highlighted()).toBe('0.5x');
    key(button, 'ArrowUp');
    expect(highlighted()).toBe('4x');
    expect(key(button, 'Enter').defaultPrevented).toBe(true);
    expect([popup.hidden, input('factor').value, button.textContent]).toEqual([true, '4x', '4x']);
    expect(document.querySelector('.lb-option[aria-selected="true"]')!.textContent).toBe('4x');

    key(button, ' ');
    expect(popup.hidden).toBe(false);
    key(button, 'Escape');
    expect(popup.hidden).toBe(true);
    expect(bridge.commands()).not.toContain('tool_cancel');

    button.click();
    document.querySelectorAll<HTMLButtonElement>('.lb-option')[0].click();
    expect(input('factor').value).toBe('0.5x');
    button.click();
    document.body.dispatchEvent(pointer('pointerdown', 1, 1));
    expect(popup.hidden).toBe(true);
    expect(changes).toEqual(['4x', '0.5x']);
    form().requestSubmit();
    expect(applied()).toEqual([{ factor: '0.5x' }]);
  });

  it('cancels with Cancel, ✕ and Escape in an input', async () => {
    await init({ fields: TRIM });
    $('tool-cancel').click();
    $('tool-close').click();
    key(input('start'), 'Escape');
    expect(bridge.commands().filter((c) => c === 'tool_cancel')).toHaveLength(3);
    expect(applied()).toEqual([]);
  });

  it('moves the window from its header, not from the ✕', async () => {
    await init({ fields: TRIM });
    $('tool-title').dispatchEvent(pointer('pointerdown', 5, 5));
    $('tool-close').dispatchEvent(pointer('pointerdown', 5, 5));
    expect(builtins.filter((b) => b.startsWith('window.'))).toEqual(['window.start_dragging']);
  });

  it('shows outside texts as text', async () => {
    await init({
      name: '<img src=x onerror=alert(1)>.mp4',
      fields: [{ key: 'mode', label: '<b>Mode</b>', kind: 'select', options: ['<i>a</i>'] }],
    });
    expect($('tool-sub').textContent).toBe('<img src=x onerror=alert(1)>.mp4');
    expect(document.querySelector('.tool-label')!.textContent).toBe('<b>Mode</b>');
    expect(document.querySelector('.lb-option')!.textContent).toBe('<i>a</i>');
    expect(document.querySelector('#tool-card img, #tool-card b, #tool-card i')).toBeNull();
  });

  it('previews an image Join: extension tiles, then pictures, failed ones 4 × 3', async () => {
    thumbSizes = { '/p/a.png': [160, 120], '/p/b.jpeg': [160, 40] };
    emit('cv:tool-init', {
      tool: 'Join',
      name: 'a.png',
      count: 3,
      family: 'image',
      paths: ['/p/a.png', '/p/b.jpeg', '/p/c.heic'],
      fields: JOIN,
    });
    const tiles = [...document.querySelectorAll<HTMLElement>('.join-tile')];
    expect(tiles.map((t) => t.textContent)).toEqual(['PNG', 'JPEG', 'HEIC']);
    expect(document.querySelector('.join-hint')!.textContent).toBe('drag to rearrange');
    expect(document.querySelector('.join-preview + .tool-row')).not.toBeNull();
    await settle();
    await settle();
    expect(bridge.calls.filter((c) => c.cmd === 'tool_thumb').map((c) => c.args.path)).toEqual([
      '/p/a.png',
      '/p/b.jpeg',
      '/p/c.heic',
    ]);
    expect(tiles.map((t) => t.querySelector('img') !== null)).toEqual([true, true, false]);
    // Side by side in a 340 × 196 box: 160 × 120, 480 × 120 and 4 × 3 scaled to 160 wide, one scale for all.
    const expected = layoutJoin(
      [
        { w: 160, h: 120 },
        { w: 160, h: 40 },
        { w: 4, h: 3 },
      ],
      [0, 1, 2],
      'Side by side',
      0,
      { w: 340, h: 196 },
    );
    tiles.forEach((t, i) => expect(t.style.left).toBe(`${expected[i].x}px`));

    // The form's layout and gap lay it out again.
    input('gap').value = '20';
    input('gap').dispatchEvent(new Event('input', { bubbles: true }));
    const stacked = layoutJoin(
      [
        { w: 160, h: 120 },
        { w: 160, h: 40 },
        { w: 4, h: 3 },
      ],
      [0, 1, 2],
      'Stacked',
      20,
      { w: 340, h: 196 },
    );
    document.querySelector<HTMLButtonElement>('.lb-button')!.click();
    document.querySelectorAll<HTMLButtonElement>('.lb-option')[1].click();
    tiles.forEach((t, i) => expect(t.style.top).toBe(`${stacked[i].y}px`));

    form().requestSubmit();
    expect(applied()).toEqual([{ layout: 'Stacked', gap: 20, order: [0, 1, 2] }]);
  });

  it('reorders by dragging a tile onto another and keeps the order across a language change', async () => {
    thumbSizes = { '/p/a.png': [100, 100], '/p/b.png': [100, 100], '/p/c.png': [100, 100] };
    emit('cv:tool-init', {
      tool: 'Join',
      name: 'a.png',
      count: 3,
      family: 'image',
      paths: ['/p/a.png', '/p/b.png', '/p/c.png'],
      fields: JOIN,
    });
    await settle();
    await settle();
    const tiles = [...document.querySelectorAll<HTMLElement>('.join-tile')];
    const centre = (t: HTMLElement) => [
      parseFloat(t.style.left) + parseFloat(t.style.width) / 2,
      parseFloat(t.style.top) + parseFloat(t.style.height) / 2,
    ];
    const [cx, cy] = centre(tiles[2]);
    tiles[0].dispatchEvent(pointer('pointerdown', ...(centre(tiles[0]) as [number, number])));
    expect(tiles[0].classList.contains('dragging')).toBe(true);
    tiles[0].dispatchEvent(pointer('pointermove', cx, cy));
    tiles[0].dispatchEvent(pointer('pointerup', cx, cy));
    expect(tiles[0].classList.contains('dragging')).toBe(false);
    expect(centre(tiles[0])[0]).toBeGreaterThan(centre(tiles[2])[0]);

    input('gap').value = '7';
    emit('cv:lang', 'fr');
    await settle();
    expect(document.querySelector('.join-hint')!.textContent).toBe('glissez pour réordonner');
    expect($('tool-title').textContent).toBe('Assembler');
    expect(input('gap').value).toBe('7');
    expect(document.querySelector('.lb-button')!.textContent).toBe('Côte à côte');
    expect(bridge.calls.filter((c) => c.cmd === 'tool_thumb')).toHaveLength(3);
    await settle();
    form().requestSubmit();
    expect(applied()).toEqual([{ layout: 'Side by side', gap: 7, order: [1, 2, 0] }]);
  });

  it('keeps typed values on a language change, and a new payload starts afresh', async () => {
    await init({ fields: TRIM });
    input('end').value = '5';
    emit('cv:lang', 'fr');
    await settle();
    expect(input('end').value).toBe('5');
    expect(document.querySelector('.tool-label')!.textContent).toBe('Début');
    expect($('tool-title').textContent).toBe(BUILT_IN_MESSAGES.fr['tool.Trim']);
    await init({ fields: TRIM });
    expect(input('end').value).toBe('8.32');
  });

  it('shows a one-picture Join without a preview and sends no order', async () => {
    await init({ tool: 'Join', family: 'image', paths: ['/p/a.png'], fields: JOIN });
    expect(document.querySelector('.join-preview')).toBeNull();
    form().requestSubmit();
    expect(applied()).toEqual([{ layout: 'Side by side', gap: 0 }]);
  });
});

describe('join layout', () => {
  const box = { w: 340, h: 196 };
  it.each([
    [
      'Side by side',
      [
        { w: 160, h: 120 },
        { w: 160, h: 40 },
      ],
      0,
      [
        { x: 14, y: 68.75, w: 78, h: 58.5 },
        { x: 92, y: 68.75, w: 234, h: 58.5 },
      ],
    ],
    [
      'Stacked',
      [
        { w: 160, h: 120 },
        { w: 160, h: 40 },
      ],
      0,
      [
        { x: 86, y: 14, w: 168, h: 126 },
        { x: 86, y: 140, w: 168, h: 42 },
      ],
    ],
    [
      'Grid',
      [
        { w: 4, h: 3 },
        { w: 4, h: 3 },
        { w: 4, h: 3 },
      ],
      10,
      [
        { x: 75.5, y: 14, w: 42, h: 31.5 },
        { x: 222.5, y: 14, w: 42, h: 31.5 },
        { x: 75.5, y: 150.5, w: 42, h: 31.5 },
      ],
    ],
  ])('%s', (layout, sizes, gap, rects) => {
    const got = layoutJoin(
      sizes,
      sizes.map((_, i) => i),
      layout,
      gap,
      box,
    );
    got.forEach((r, i) => {
      for (const k of ['x', 'y', 'w', 'h'] as const) expect(r[k]).toBeCloseTo(rects[i][k], 6);
    });
  });

  it('keeps every tile at least 8 px and follows the order', () => {
    const got = layoutJoin(
      [
        { w: 1000, h: 1 },
        { w: 1000, h: 1000 },
      ],
      [1, 0],
      'Stacked',
      0,
      box,
    );
    expect(got[0].h).toBe(8);
    expect(got[0].y).toBeGreaterThan(got[1].y);
  });

  it('moves a dragged tile to the nearest centre within 80 px', () => {
    const rects = [0, 100, 200].map((x) => ({ x, y: 0, w: 50, h: 50 }));
    expect(reorderByDrag([0, 1, 2], rects, 0, { x: 225, y: 25 })).toEqual([1, 2, 0]);
    expect(reorderByDrag([0, 1, 2], rects, 2, { x: 30, y: 20 })).toEqual([2, 0, 1]);
    const order = [0, 1, 2];
    expect(reorderByDrag(order, rects, 0, { x: 125, y: 150 })).toBe(order);
  });
});

describe('field texts', () => {
  // The program labels fields in the language it built the form in; the page's
  // rows must give the same words, or a language change would change them.
  it('match the program catalogue in every language', () => {
    const rows = readFileSync(resolve(__dirname, '../../src/lib/messages/catalogue_rows.cpp'), 'utf8');
    const found = [...rows.matchAll(/\{"fld\.(\w+)", "([^"]*)", "([^"]*)", "([^"]*)"\}/g)];
    expect(found.length).toBeGreaterThan(10);
    for (const [, key, en, fr, zh] of found) {
      const pageKey = key === 'snapshot_ph' ? `ph.${en}` : `fld.${en}`;
      expect(
        [BUILT_IN_MESSAGES.en[pageKey], BUILT_IN_MESSAGES.fr[pageKey], BUILT_IN_MESSAGES.zh[pageKey]],
        pageKey,
      ).toEqual([en, fr, zh]);
    }
  });
});
