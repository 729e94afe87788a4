// Loading a window page into jsdom against a fake of the program's bridge.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

// Answers a command: a value, a rejection, or a promise settled later.
export type Responder = (cmd: string, args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: BridgeCall[];
  respond: Responder;
  commands(): string[];
}

export function installBridge(respond: Responder = () => null): FakeBridge {
  const bridge: FakeBridge = {
    calls: [],
    respond,
    commands: () => bridge.calls.map((c) => c.cmd),
  };
  window.__cv = {
    invoke: (cmd, args) => {
      bridge.calls.push({ cmd, args: args as Record<string, unknown> });
      try {
        return Promise.resolve(bridge.respond(cmd, args as Record<string, unknown>));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
    builtin: () => Promise.resolve(null),
  };
  return bridge;
}

// The page's markup as the program serves it, scripts left out.
export function loadPage(page: string): void {
  const html = readFileSync(resolve(__dirname, '../../web', `${page}.html`), 'utf8');
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  for (const { name } of [...document.documentElement.attributes]) document.documentElement.removeAttribute(name);
  for (const { name, value } of [...parsed.documentElement.attributes])
    document.documentElement.setAttribute(name, value);
  document.documentElement.innerHTML = parsed.documentElement.innerHTML;
}

export function emit(event: string, payload: unknown): void {
  window.dispatchEvent(new CustomEvent(event, { detail: payload }));
}

export const settle = () => new Promise((r) => setTimeout(r, 0));

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A page module adds listeners to window and document when it loads; each
// test loads it afresh, so the previous load's listeners are taken away.
type Added = [EventTarget, string, EventListenerOrEventListenerObject | null, unknown];
const added: Added[] = [];
let patched = false;

export function trackPageListeners(): void {
  if (patched) return;
  patched = true;
  for (const target of [window, document] as EventTarget[]) {
    const original = target.addEventListener.bind(target);
    target.addEventListener = (
      type: string,
      listener: EventListenerOrEventListenerObject | null,
      options?: unknown,
    ) => {
      added.push([target, type, listener, options]);
      original(type, listener, options as AddEventListenerOptions);
    };
  }
}

export function removePageListeners(): void {
  for (const [target, type, listener, options] of added.splice(0))
    target.removeEventListener(type, listener, options as EventListenerOptions);
}
