// The tool window's page: renders the form of each cv:tool-init, with a live
// preview of an image Join whose tiles can be dragged into another order, and
// ends with tool_apply or tool_cancel. The program hides the window.
import { builtin, element, ignore, invoke, listen } from '../../shared/bridge';
import { initLanguage, onLanguageChange, t } from '../../shared/i18n';
import {
  FAILED_TILE,
  PREVIEW_HEIGHT,
  clampGap,
  collectParams,
  extensionLabel,
  fieldKind,
  initialValue,
  layoutJoin,
  reorderByDrag,
  showsJoinPreview,
  stepValue,
  type Rect,
  type Size,
  type ToolField,
  type ToolInitPayload,
} from './tool_model';
import './tool.css';

// Where the box's width cannot be measured (no layout yet): the card's inner width.
const FALLBACK_PREVIEW_WIDTH = 340;

let payload: ToolInitPayload | null = null;
let fields: ToolField[] = [];

// ---------------------------------------------------------------------------
// Appearance and header.

function setAppearance(value: unknown): void {
  const appearance = value === 'light' || value === 'dark' ? value : 'device';
  document.documentElement.setAttribute('data-appearance', appearance);
}

function renderHeader(p: ToolInitPayload): void {
  const tool = String(p.tool ?? '');
  element('tool-title').textContent = tool ? t(`tool.${tool}`, tool) : t('tool.title');
  const name = String(p.name ?? '');
  const count = typeof p.count === 'number' ? p.count : 1;
  const sub = element('tool-sub');
  sub.textContent = count > 1 ? t('tool.more', { name, n: count - 1 }) : name;
  sub.title = sub.textContent;
}

// ---------------------------------------------------------------------------
// The list box: a button with the value's text and a pop-up of options.

interface ListBox {
  root: HTMLElement;
  button: HTMLButtonElement;
  close(): void;
}

const listBoxes: ListBox[] = [];

function optionText(value: string): string {
  return t(`opt.${value}`, value);
}

function buildListBox(field: ToolField, value: string): HTMLElement {
  const options = (field.options ?? []).map(String);
  const root = document.createElement('div');
  root.className = 'lb';
  const hidden = document.createElement('input');
  hidden.type = 'hidden';
  hidden.name = field.key;
  hidden.value = value;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'lb-button';
  button.setAttribute('aria-haspopup', 'listbox');
  button.setAttribute('aria-expanded', 'false');
  const text = document.createElement('span');
  text.className = 'lb-text';
  const chevron = document.createElement('span');
  chevron.className = 'lb-chevron';
  chevron.setAttribute('aria-hidden', 'true');
  button.append(text, chevron);
  const popup = document.createElement('div');
  popup.className = 'lb-popup';
  popup.setAttribute('role', 'listbox');
  popup.hidden = true;

  let highlight = Math.max(options.indexOf(value), 0);
  const items = options.map((option, i) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'lb-option';
    item.setAttribute('role', 'option');
    item.dataset.value = option;
    item.textContent = optionText(option);
    item.addEventListener('pointerenter', () => setHighlight(i));
    item.addEventListener('click', () => choose(i));
    popup.append(item);
    return item;
  });

  function setHighlight(i: number): void {
    highlight = i;
    items.forEach((item, k) => item.classList.toggle('hl', k === i));
  }
  function markCurrent(): void {
    text.textContent = optionText(hidden.value);
    items.forEach((item) => item.setAttribute('aria-selected', String(item.dataset.value === hidden.value)));
  }
  function open(): void {
    setHighlight(Math.max(options.indexOf(hidden.value), 0));
    popup.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  }
  function close(): void {
    popup.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  }
  function choose(i: number): void {
    if (i < 0 || i >= options.length) return;
    hidden.value = options[i];
    markCurrent();
    close();
    button.focus();
    hidden.dispatchEvent(new Event('change', { bubbles: true }));
  }

  button.addEventListener('click', () => (popup.hidden ? open() : close()));
  button.addEventListener('keydown', (e) => {
    const isOpen = !popup.hidden;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (!isOpen) open();
      else if (options.length)
        setHighlight((highlight + (e.key === 'ArrowDown' ? 1 : -1) + options.length) % options.length);
    } else if (e.key === 'Enter' || e.key === ' ') {
      if (!isOpen) open();
      else choose(highlight);
    } else if (e.key === 'Escape') {
      close();
    } else {
      return;
    }
    // Keys the list box used are not passed on: Escape does not cancel the window, Enter does not submit.
    e.preventDefault();
    e.stopPropagation();
  });

  markCurrent();
  root.append(hidden, button, popup);
  listBoxes.push({ root, button, close });
  return root;
}

// ---------------------------------------------------------------------------
// Inputs by kind.

function buildInput(field: ToolField, value: string): HTMLElement {
  const kind = fieldKind(field);
  if (kind === 'select') return buildListBox(field, value);

  const wrap = document.createElement('div');
  wrap.className = `tool-input tool-${kind}`;
  const input = document.createElement('input');
  input.name = field.key;
  if (kind === 'range') {
    input.type = 'range';
    if (typeof field.min === 'number') input.min = String(field.min);
    if (typeof field.max === 'number') input.max = String(field.max);
    input.step = String(typeof field.step === 'number' ? field.step : 1);
    input.value = value;
    const shown = document.createElement('span');
    shown.className = 'tool-range-value';
    const show = () => (shown.textContent = field.unit ? `${input.value} ${field.unit}` : input.value);
    input.addEventListener('input', show);
    show();
    wrap.append(input, shown);
    return wrap;
  }
  if (kind === 'number' || kind === 'time') {
    input.type = 'number';
    input.required = !field.optional;
    if (typeof field.min === 'number') input.min = String(field.min);
    if (typeof field.max === 'number') input.max = String(field.max);
    // Any value is valid (a probed length such as 8.32 s applies as it is); the arrow keys step by the field's step.
    input.step = 'any';
    input.value = value;
    if (field.placeholder) input.placeholder = t(`ph.${field.placeholder}`, field.placeholder);
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
      e.preventDefault();
      input.value = stepValue(field, input.value, e.key === 'ArrowUp' ? 1 : -1);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const unit = document.createElement('span');
    unit.className = 'tool-unit';
    unit.textContent = field.unit || (kind === 'time' ? 's' : '');
    wrap.append(input, unit);
    return wrap;
  }
  input.type = 'text';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.setAttribute('autocapitalize', 'off');
  input.setAttribute('autocorrect', 'off');
  input.value = value;
  wrap.append(input);
  return wrap;
}

function valueOf(key: string): string {
  const named = element<HTMLFormElement>('tool-form').elements.namedItem(key);
  return named instanceof HTMLInputElement ? named.value : '';
}

// ---------------------------------------------------------------------------
// The Join preview.

interface Tile {
  el: HTMLElement;
  size: Size | null; // known once its picture answered or failed
}

interface Preview {
  box: HTMLElement;
  tiles: Tile[];
  order: number[];
  rects: Rect[];
  dragging: number | null;
}

let preview: Preview | null = null;
// Thumbnails of the current payload, by path: kept across a language change.
const thumbs = new Map<string, Promise<{ src: string; size: Size } | null>>();

function loadThumb(path: string): Promise<{ src: string; size: Size } | null> {
  let pending = thumbs.get(path);
  if (!pending) {
    pending = invoke<string>('tool_thumb', { path }).then(
      (src) =>
        new Promise<{ src: string; size: Size } | null>((resolve) => {
          const img = new Image();
          img.onload = () =>
            resolve({ src, size: { w: Math.max(img.naturalWidth, 1), h: Math.max(img.naturalHeight, 1) } });
          img.onerror = () => resolve(null);
          img.src = String(src);
        }),
      () => null,
    );
    thumbs.set(path, pending);
  }
  return pending;
}

function boxSize(box: HTMLElement): Size {
  return { w: box.clientWidth || FALLBACK_PREVIEW_WIDTH, h: PREVIEW_HEIGHT };
}

function layoutPreview(): void {
  const p = preview;
  if (!p || p.tiles.some((tile) => tile.size === null)) return;
  const sizes = p.tiles.map((tile) => tile.size ?? FAILED_TILE);
  p.rects = layoutJoin(sizes, p.order, valueOf('layout') || 'Side by side', clampGap(valueOf('gap')), boxSize(p.box));
  p.tiles.forEach((tile, i) => {
    if (i === p.dragging) return;
    place(tile.el, p.rects[i]);
  });
}

function place(el: HTMLElement, r: Rect): void {
  el.style.left = `${r.x}px`;
  el.style.top = `${r.y}px`;
  el.style.width = `${r.w}px`;
  el.style.height = `${r.h}px`;
}

function pointerInBox(box: HTMLElement, e: PointerEvent): { x: number; y: number } {
  const r = box.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top };
}

function buildPreview(paths: string[], order: number[]): HTMLElement {
  const box = document.createElement('div');
  box.className = 'join-preview';
  const hint = document.createElement('span');
  hint.className = 'join-hint';
  hint.textContent = t('tool.hint');
  box.append(hint);
  const p: Preview = { box, tiles: [], order, rects: [], dragging: null };

  paths.forEach((path, index) => {
    const el = document.createElement('div');
    el.className = 'join-tile';
    el.dataset.index = String(index);
    el.textContent = extensionLabel(path);
    const tile: Tile = { el, size: null };
    p.tiles.push(tile);
    box.append(el);
    loadThumb(path).then((thumb) => {
      if (preview !== p) return;
      if (thumb) {
        const img = document.createElement('img');
        img.src = thumb.src;
        img.alt = '';
        img.draggable = false;
        el.replaceChildren(img);
        tile.size = thumb.size;
      } else {
        tile.size = FAILED_TILE;
      }
      layoutPreview();
    }, ignore);

    el.addEventListener('pointerdown', (e) => {
      if (!p.rects.length) return;
      e.preventDefault();
      p.dragging = index;
      el.setPointerCapture?.(e.pointerId);
      el.classList.add('dragging');
      follow(e);
    });
    const follow = (e: PointerEvent) => {
      const at = pointerInBox(box, e);
      const r = p.rects[index];
      place(el, { x: at.x - r.w / 2, y: at.y - r.h / 2, w: r.w, h: r.h });
      const next = reorderByDrag(p.order, p.rects, index, at);
      if (next !== p.order) {
        p.order = next;
        layoutPreview();
      }
    };
    el.addEventListener('pointermove', (e) => {
      if (p.dragging === index) follow(e);
    });
    const end = () => {
      if (p.dragging !== index) return;
      p.dragging = null;
      el.classList.remove('dragging');
      layoutPreview();
    };
    el.addEventListener('pointerup', end);
    el.addEventListener('pointercancel', end);
  });
  preview = p;
  return box;
}

// ---------------------------------------------------------------------------
// Rendering.

let askedHeight = 0;

function fitWindow(): void {
  const h = element('tool-card').scrollHeight;
  if (h === 0 || h + 12 === askedHeight) return;
  askedHeight = h + 12;
  invoke('tool_resize', { height: askedHeight }).catch(ignore);
}

// At once, so the window comes at its form's size (the program shows it once
// this frame is drawn), and again two frames later for what fonts changed.
function requestResize(): void {
  askedHeight = 0;
  fitWindow();
  requestAnimationFrame(() => requestAnimationFrame(fitWindow));
}

function render(p: ToolInitPayload, languageChange: boolean): void {
  const kept = new Map<string, string>();
  if (languageChange) for (const f of fields) kept.set(f.key, valueOf(f.key));
  const previousOrder = preview?.order;

  fields = Array.isArray(p.fields) ? p.fields : [];
  renderHeader(p);
  for (const box of listBoxes.splice(0)) box.close();
  preview = null;

  const rows: HTMLElement[] = [];
  if (showsJoinPreview(p)) {
    const paths = (p.paths ?? []).map(String);
    const order =
      languageChange && previousOrder?.length === paths.length ? [...previousOrder] : paths.map((_, i) => i);
    rows.push(buildPreview(paths, order));
  }
  fields.forEach((field, i) => {
    const row = document.createElement('div');
    row.className = 'tool-row';
    const label = document.createElement('label');
    label.className = 'tool-label';
    const received = String(field.label ?? field.key);
    label.textContent = t(`fld.${received}`, received);
    const input = buildInput(field, initialValue(field, kept.get(field.key)));
    const control = input.querySelector<HTMLElement>('input:not([type="hidden"]), .lb-button');
    if (control) {
      control.id = `tool-field-${i}`;
      label.htmlFor = control.id;
    }
    row.append(label, input);
    rows.push(row);
  });
  element('tool-fields').replaceChildren(...rows);
  layoutPreview();
  requestResize();
  if (!languageChange) firstControl()?.focus();
}

function firstControl(): HTMLElement | null {
  const controls = element('tool-fields').querySelectorAll<HTMLElement>('input:not([type="hidden"]), .lb-button');
  for (const control of controls) if (!control.closest('[hidden]')) return control;
  return null;
}

// ---------------------------------------------------------------------------
// Start-up.

function cancel(): void {
  invoke('tool_cancel').catch(ignore);
}

function submit(e: Event): void {
  e.preventDefault();
  const order = preview ? [...preview.order] : undefined;
  invoke('tool_apply', { params: collectParams(fields, valueOf, order) }).catch(ignore);
}

function start(): void {
  initLanguage();
  listen<unknown>('cv:appearance', (e) => setAppearance(e.payload)).catch(ignore);
  invoke<{ appearance?: unknown }>('get_state').then((state) => setAppearance(state?.appearance), ignore);
  listen<ToolInitPayload>('cv:tool-init', (e) => {
    payload = e.payload && typeof e.payload === 'object' ? e.payload : {};
    thumbs.clear();
    render(payload, false);
  }).catch(ignore);
  onLanguageChange(() => {
    if (payload) render(payload, true);
  });

  const form = element<HTMLFormElement>('tool-form');
  form.addEventListener('submit', submit);
  form.addEventListener('input', layoutPreview);
  form.addEventListener('change', layoutPreview);
  element('tool-cancel').addEventListener('click', cancel);
  element('tool-close').addEventListener('click', cancel);
  // The header moves the window; its ✕ stays a button.
  element('tool-head').addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || (e.target as Element).closest('#tool-close')) return;
    builtin('window.start_dragging').catch(ignore);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      cancel();
    }
  });
  document.addEventListener('pointerdown', (e) => {
    for (const box of listBoxes) if (!box.root.contains(e.target as Node)) box.close();
  });
}

start();
