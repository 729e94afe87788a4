// The editor page in jsdom: the fake bridge, a stubbed 2D context and a
// picture decoder that "decodes" a png text of the form "W×H" (or fails on
// "BAD"), so the page sees preview sizes without real PNG data; "/9j/W×H"
// stands for a JPEG.
import { vi } from 'vitest';
import {
  installBridge,
  loadPage,
  removePageListeners,
  settle,
  trackPageListeners,
  type FakeBridge,
  type Responder,
} from './page_support';

const srcSetter = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src')!;

function pictureSize(img: HTMLImageElement): [number, number] {
  const match = /base64,(?:\/9j\/)?(\d+)×(\d+)$/.exec(img.getAttribute('src') ?? '');
  return match ? [Number(match[1]), Number(match[2])] : [0, 0];
}

// The colour every preview "decodes" to.
export const PREVIEW_RGB = [200, 100, 50] as const;

// A 2D context over a real pixel buffer: drawImage paints the preview colour,
// so that a panel's own pixel work can be read back.
class FakeContext {
  pixels: Uint8ClampedArray;
  constructor(private canvas: HTMLCanvasElement) {
    this.pixels = new Uint8ClampedArray(0);
  }
  private fit(): void {
    const size = this.canvas.width * this.canvas.height * 4;
    if (this.pixels.length !== size) this.pixels = new Uint8ClampedArray(size);
  }
  clearRect(): void {
    this.fit();
    this.pixels.fill(0);
  }
  drawImage(): void {
    this.fit();
    const [r, g, b] = PREVIEW_RGB;
    // One write per pixel (little-endian RGBA): pictures here have millions of them.
    new Uint32Array(this.pixels.buffer, this.pixels.byteOffset, this.pixels.length / 4).fill(
      ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0,
    );
  }
  getImageData(_x: number, _y: number, width: number, height: number) {
    this.fit();
    return { width, height, data: this.pixels.slice(0, width * height * 4) };
  }
  createImageData(width: number, height: number) {
    return { width, height, data: new Uint8ClampedArray(width * height * 4) };
  }
  putImageData(image: { data: Uint8ClampedArray }): void {
    this.fit();
    this.pixels.set(image.data.subarray(0, this.pixels.length));
  }
}

// Drawing calls the fake does not paint (paths, text, gradients) are accepted and ignored.
function acceptingEveryCall(g: FakeContext): FakeContext {
  const extras: Record<string, unknown> = {
    measureText: (text: string) => ({ width: text.length * 10 }),
    createLinearGradient: () => ({ addColorStop() {} }),
    createRadialGradient: () => ({ addColorStop() {} }),
  };
  return new Proxy(g, {
    get(target, name) {
      const value = Reflect.get(target, name);
      if (value !== undefined || typeof name !== 'string') return value;
      return extras[name] ?? (() => undefined);
    },
  });
}

export function canvasPixel(canvas: HTMLCanvasElement): number[] {
  const g = canvas.getContext('2d') as unknown as FakeContext;
  return [...g.getImageData(0, 0, 1, 1).data];
}

// The start of every picture URL the page decoded, in order.
export const pictureSources: string[] = [];

let stubbed = false;
function stubBrowser(): void {
  if (stubbed) return;
  stubbed = true;
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    configurable: true,
    get: srcSetter.get,
    set(this: HTMLImageElement, value: string) {
      pictureSources.push(value.slice(0, 24));
      srcSetter.set!.call(this, value);
      setTimeout(() => {
        const [w] = pictureSize(this);
        const handler = w > 0 ? this.onload : this.onerror;
        handler?.call(this, new Event(w > 0 ? 'load' : 'error'));
      }, 0);
    },
  });
  Object.defineProperty(HTMLImageElement.prototype, 'naturalWidth', {
    configurable: true,
    get(this: HTMLImageElement) {
      return pictureSize(this)[0];
    },
  });
  Object.defineProperty(HTMLImageElement.prototype, 'naturalHeight', {
    configurable: true,
    get(this: HTMLImageElement) {
      return pictureSize(this)[1];
    },
  });
  const contexts = new WeakMap<HTMLCanvasElement, FakeContext>();
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    if (!contexts.has(this)) contexts.set(this, acceptingEveryCall(new FakeContext(this)));
    return contexts.get(this);
  } as unknown as HTMLCanvasElement['getContext'];
  // A stage of 1000 × 700 (jsdom lays nothing out).
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 1000 });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 700 });
}

export interface Picture {
  w: number;
  h: number;
  preview: [number, number];
  alpha?: boolean;
}

// Answers editor_load and editor_has_alpha for ids from the table; every
// other command goes to `other`, null by default.
export function editorResponder(pictures: Record<number, Picture>, other: Responder = () => null): Responder {
  return (cmd, args) => {
    const picture = pictures[args.id as number];
    if (cmd === 'get_state') return { language: 'en', theme: 'deck' };
    if (cmd === 'editor_load')
      return picture
        ? { png: `${picture.preview[0]}×${picture.preview[1]}`, w: picture.w, h: picture.h }
        : Promise.reject(new Error('bad id'));
    if (cmd === 'editor_has_alpha') return picture ? picture.alpha === true : Promise.reject(new Error('bad id'));
    return other(cmd, args);
  };
}

export async function openEditorPage(respond: Responder): Promise<FakeBridge> {
  stubBrowser();
  trackPageListeners();
  vi.resetModules();
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (frame: number) => clearTimeout(frame));
  loadPage('editor');
  const bridge = installBridge(respond);
  await import('../../web/src/pages/editor/editor');
  await settle();
  return bridge;
}

export function closeEditorPage(): void {
  removePageListeners();
  vi.unstubAllGlobals();
  delete window.__cv;
}

// Enough turns of the event loop for load, alpha, decode and the frame.
export async function settled(rounds = 6): Promise<void> {
  for (let i = 0; i < rounds; i++) await settle();
}

export const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

export function key(k: string, init: KeyboardEventInit = {}, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

export function sliderInput(labelKeyText: string): HTMLInputElement {
  const row = [...document.querySelectorAll<HTMLElement>('.ed-slider')].find(
    (el) => el.dataset.slider === labelKeyText,
  );
  return row!.querySelector('input')!;
}

export function move(input: HTMLInputElement, value: string | number, event = 'input'): void {
  input.value = String(value);
  input.dispatchEvent(new Event(event, { bubbles: true }));
}

export function choiceButton(sectionKey: string, text: string): HTMLButtonElement {
  const section = document.querySelector<HTMLElement>(`[data-section="${sectionKey}"]`)!;
  return [...section.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
}
