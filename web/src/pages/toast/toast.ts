// The toast: renders each cv:toast the program sends. The program decides
// the text, the place and when the window shows and hides.
import { element, ignore, invoke, listen } from '../../shared/bridge';
import { initLanguage } from '../../shared/i18n';
import './toast.css';

export interface ToastPayload {
  id?: number | null;
  msg?: string;
  pct?: number | null;
  work?: boolean;
}

export interface ToastView {
  msg: string;
  id: number | null; // the Show link is offered when present
  pct: number | null; // whole percent 0 to 100 when present
  spinner: boolean;
  key: string; // the entrance plays again when this changes
}

const present = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

// Nearest whole number, halves upward, kept within 0 to 100.
export function progressValue(pct: number): number {
  const value = Math.round(Number(pct));
  if (!(value > 0)) return 0;
  return Math.min(value, 100);
}

export function toastView(payload: ToastPayload | null | undefined): ToastView {
  const msg = String(payload?.msg ?? '');
  const pct = present(payload?.pct) ? progressValue(payload.pct) : null;
  return {
    msg,
    id: present(payload?.id) ? payload.id : null,
    pct,
    spinner: payload?.work === true && pct === null,
    key: `${pct === null ? 'm' : 'p'}|${msg}`,
  };
}

let lastKey = '';

function playEntrance(card: HTMLElement): void {
  card.classList.remove('toast-in');
  void card.offsetWidth;
  card.classList.add('toast-in');
}

export function renderToast(payload: ToastPayload | null | undefined): void {
  const view = toastView(payload);
  const card = element('toast-card');
  element('toast-msg').textContent = view.msg;

  const link = element<HTMLAnchorElement>('toast-show');
  link.hidden = view.id === null;
  const id = view.id;
  link.onclick =
    id === null
      ? null
      : (e) => {
          e.preventDefault();
          invoke('show_in_folder', { id }).catch(ignore);
        };

  card.classList.toggle('progress', view.pct !== null);
  element('toast-bar').hidden = view.pct === null;
  element('toast-pct').hidden = view.pct === null;
  if (view.pct !== null) {
    element('toast-fill').style.width = `${view.pct}%`;
    element('toast-pct').textContent = `${view.pct}%`;
  }
  element('toast-spinner').hidden = !view.spinner;

  if (view.key !== lastKey) {
    lastKey = view.key;
    playEntrance(card);
  }
  reportCard(card);
}

// The window's shape follows the card: its layout box (the entrance's
// transform only shrinks it), a pixel to spare, and its corner radius.
export function cardRect(card: HTMLElement): { x: number; y: number; w: number; h: number; r: number } {
  const w = card.offsetWidth;
  const h = card.offsetHeight;
  const radius = parseFloat(getComputedStyle(card).borderTopLeftRadius) || 0;
  return { x: card.offsetLeft - 1, y: card.offsetTop - 1, w: w + 2, h: h + 2, r: Math.min(radius, h / 2) + 1 };
}

let reportQueued = false;

function reportCard(card: HTMLElement): void {
  if (reportQueued) return;
  reportQueued = true;
  const nextFrame = window.requestAnimationFrame ?? ((run: () => void) => setTimeout(run, 16));
  nextFrame(() => {
    reportQueued = false;
    invoke('toast_rect', cardRect(card)).catch(ignore);
  });
}

function setLook(theme: unknown): void {
  document.documentElement.setAttribute('data-theme', theme === 'deck' ? 'deck' : 'classic');
}

function start(): void {
  initLanguage();
  invoke<{ theme?: unknown }>('get_state').then((state) => setLook(state?.theme), ignore);
  listen<ToastPayload>('cv:toast', (e) => renderToast(e.payload)).catch(ignore);
  listen<unknown>('cv:theme', (e) => setLook(e.payload)).catch(ignore);
}

start();
