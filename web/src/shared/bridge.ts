// The page side of the program bridge: commands, the shell's built-in calls
// and events, over what the program injects as window.__cv; and the small
// DOM helpers every page shares.

interface ProgramBridge {
  // A program command, by name.
  invoke(cmd: string, args: unknown): Promise<unknown>;
  // One of the shell's own calls ("event.listen"), checked against the permission table.
  builtin(call: string, args: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __cv?: ProgramBridge;
  }
}

export interface ProgramEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ProgramEvent<T>) => void;
export type Unlisten = () => void;

// The bridge rejects with an Error; callers get the program's text itself.
function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : String(reason);
}

function send<T>(kind: 'invoke' | 'builtin', name: string, args: Record<string, unknown>): Promise<T> {
  const bridge = window.__cv;
  if (!bridge) return Promise.reject('the program bridge is missing');
  try {
    return Promise.resolve(bridge[kind](name, args)).then(
      (value) => value as T,
      (reason) => Promise.reject(errorText(reason)),
    );
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
}

// A big string member of an answer arrives as a reference: the program keeps
// its bytes for one fetch by this window under the token, raw when the string
// is base64 ("as": "base64") and as the text itself otherwise.
interface HandedOff {
  $ipc: string;
  as: 'base64' | 'text';
}

const HANDOFF_ORIGIN = 'ipc://localhost/';

function isHandedOff(value: unknown): value is HandedOff {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return typeof v.$ipc === 'string' && (v.as === 'base64' || v.as === 'text');
}

// The raw bytes behind the last strings restored from base64, so that a
// picture can go to an image without decoding its base64 again.
const rawBytes: { text: string; blob: Blob }[] = [];
const KEPT_RAW_BYTES = 2;

// The engine's own encoder where it has one: FileReader took 3.7 s for an
// 84 MB picture that it encodes in a tenth of a second.
function base64Of(bytes: Uint8Array, blob: Blob): Promise<string> {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return Promise.resolve(native.call(bytes));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

async function fetchHandedOff(ref: HandedOff): Promise<string> {
  let response: Response;
  try {
    response = await fetch(HANDOFF_ORIGIN + encodeURIComponent(ref.$ipc));
  } catch (reason) {
    throw new Error(`the program's answer could not be fetched: ${errorText(reason)}`);
  }
  if (!response.ok) throw new Error(`the program's answer is no longer available (${response.status})`);
  if (ref.as === 'text') return response.text();
  const bytes = new Uint8Array(await response.arrayBuffer());
  const blob = new Blob([bytes]);
  const text = await base64Of(bytes, blob);
  rawBytes.unshift({ text, blob });
  rawBytes.length = Math.min(rawBytes.length, KEPT_RAW_BYTES);
  return text;
}

// The answer with every handed-off member fetched back, members in their order.
async function restore(answer: unknown): Promise<unknown> {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return answer;
  const entries = Object.entries(answer as Record<string, unknown>);
  if (!entries.some(([, value]) => isHandedOff(value))) return answer;
  const values = await Promise.all(entries.map(([, value]) => (isHandedOff(value) ? fetchHandedOff(value) : value)));
  return Object.fromEntries(entries.map(([key], i) => [key, values[i]]));
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<unknown>('invoke', cmd, args).then((answer) =>
    restore(answer).then(
      (value) => value as T,
      (reason) => Promise.reject(errorText(reason)),
    ),
  );
}

// The bytes of a string that an answer restored from base64, handed out once;
// undefined for any other string.
export function takeRawBytes(text: string): Blob | undefined {
  const i = rawBytes.findIndex((entry) => entry.text === text);
  if (i < 0) return undefined;
  const [entry] = rawBytes.splice(i, 1);
  return entry.blob;
}

// The program delivers events as CustomEvents on window. The handler is
// attached before the subscription is answered, so that an event sent in
// between is not lost; a refused subscription removes it again.
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const onEvent = (e: Event) => handler({ event, payload: (e as CustomEvent<T>).detail });
  window.addEventListener(event, onEvent);
  const unlisten: Unlisten = () => {
    window.removeEventListener(event, onEvent);
    send('builtin', 'event.unlisten', { event }).catch(() => {});
  };
  return send('builtin', 'event.listen', { event }).then(
    () => unlisten,
    (reason) => {
      window.removeEventListener(event, onEvent);
      return Promise.reject(reason);
    },
  );
}

// A built-in call of the shell ("window.start_dragging"), allowed per window.
export function builtin<T = unknown>(call: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>('builtin', call, args);
}

// The element with this id; pages look up only ids their markup holds.
export function element<T extends HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

// For promises whose failure the page has nothing to say about.
export const ignore = (): void => {};
