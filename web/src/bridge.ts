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

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>('invoke', cmd, args);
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
