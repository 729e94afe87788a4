// The wheel page: draws the segments the program sends, in the classic ring
// or the deck of cards, the highlighted one and the hub text, plays small
// tones and shows the blurred screen behind the classic wheel. It decides
// nothing: the program picks the mode, the highlight and what a drop does.
// Outside text (file names, labels) only ever goes in as text.

import { invoke, listen } from '../../shared/bridge';
import { initLanguage, onLanguageChange } from '../../shared/i18n';
import './wheel.css';
import { ICONS } from './wheel_icons';
import {
  CARD_RADIUS,
  HUB_X,
  HUB_Y,
  MODE_TONE,
  OPEN_TONE,
  cardFor,
  cardSizeClass,
  cardWidth,
  hubText,
  labelName,
  labelPoint,
  petalPath,
  samePayload,
  tickTone,
  type Look,
  type Tone,
  type WheelMode,
  type WheelView,
  warmUpRings,
} from './wheel_model';

const SVG_NS = 'http://www.w3.org/2000/svg';

interface PageState extends WheelView {
  open: boolean;
  look: Look;
  sounds: boolean;
  lastState: Record<string, unknown> | null;
}

// What an opening shows: cleared when the wheel opens anew.
function openingView(): Omit<WheelView, 'suffixOut'> {
  return { labels: [], opens: [], mode: 'formats', note: '', name: '', family: '', size: 0, count: 1, index: -1 };
}

const state: PageState = {
  open: false,
  ...openingView(),
  suffixOut: false,
  look: 'classic',
  sounds: true,
  lastState: null,
};

function resetState(): void {
  Object.assign(state, openingView());
}

const root = document.documentElement;
const body = document.body;
const ring = document.getElementById('ring') as unknown as SVGSVGElement;
const legend = document.getElementById('legend') as HTMLElement;
const hub = document.getElementById('hub') as HTMLElement;
const hubKicker = document.getElementById('hubKicker') as HTMLElement;
const hubMain = document.getElementById('hubMain') as HTMLElement;
const hubSub = document.getElementById('hubSub') as HTMLElement;

// ---------------------------------------------------------------------------
// Sounds

let audio: AudioContext | null = null;
let lastTick = -Infinity;
let silenceTimer: ReturnType<typeof setTimeout> | undefined;
// A suspension on its way, until it has ended.
let suspending: Promise<void> | null = null;

// A running context keeps the media engine's threads waking the CPU for as
// long as the program runs: it is suspended once the last tone has ended,
// and the next tone resumes it.
const SUSPEND_AFTER_MS = 2000;

function suspendWhenSilent(toneMs: number): void {
  clearTimeout(silenceTimer);
  silenceTimer = setTimeout(() => {
    if (audio?.state !== 'running' || suspending) return;
    const done: Promise<void> = audio
      .suspend()
      .catch(() => {})
      .then(() => {
        if (suspending === done) suspending = null;
      });
    suspending = done;
  }, toneMs + SUSPEND_AFTER_MS);
}

function play(tone: Tone): void {
  if (!state.sounds) return;
  try {
    audio ??= new AudioContext();
    // Resuming a context that runs, or that a suspension is still on its
    // way to, took the page's thread for up to a second on a busy machine:
    // one that runs is left as it is, and one being suspended is resumed
    // once it got there.
    const context = audio;
    const resume = () => context.resume().catch(() => {});
    if (suspending) suspending.then(resume, resume);
    else if (context.state !== 'running') void resume();
    suspendWhenSilent(tone.ms);
    const start = audio.currentTime;
    const end = start + tone.ms / 1000;
    const osc = audio.createOscillator();
    osc.type = tone.wave;
    osc.frequency.setValueAtTime(tone.from, start);
    if (tone.to) osc.frequency.exponentialRampToValueAtTime(tone.to, end);
    const gain = audio.createGain();
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(tone.peak, start + 0.006);
    gain.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.connect(gain).connect(audio.destination);
    osc.start(start);
    osc.stop(end + 0.02);
  } catch {
    // no sound is no failure
  }
}

// The first tone starts the web view's media engine, which, where it has not
// run before, first looks through every media plugin of the machine: on a
// busy machine that held the first opening back by a second and more before
// it drew. Asking what the engine plays starts it without a sound (the audio
// context still comes with the first tone), once the page knows its sounds
// are on and nothing is shown.
let engineStarted = false;

function startMediaEngine(): void {
  if (engineStarted || !state.sounds || warmingUp) return;
  engineStarted = true;
  setTimeout(() => {
    try {
      document.createElement('audio').canPlayType('audio/wav');
    } catch {
      // no sound is no failure
    }
  }, 0);
}

function tick(index: number): void {
  if (!state.sounds) return;
  const now = performance.now();
  if (now - lastTick < 60) return;
  lastTick = now;
  play(tickTone(index));
}

// ---------------------------------------------------------------------------
// Drawing

function svg<K extends keyof SVGElementTagNameMap>(
  tag: K,
  attrs: Record<string, string | number> = {},
  parent?: Element,
): SVGElementTagNameMap[K] {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, String(value));
  parent?.appendChild(el);
  return el;
}

function icon(name: string, transform: string, parent: Element): void {
  const d = ICONS[name];
  if (!d) return;
  const g = svg('g', { class: 'icon', transform }, parent);
  svg('path', { d }, g);
}

function text(content: string, attrs: Record<string, string | number>, parent: Element): SVGTextElement {
  const el = svg('text', attrs, parent);
  el.textContent = content;
  return el;
}

// A name wider than its room: two lines split at the space nearest its
// middle, `gap` apart, each a text of its own, and a line still too wide
// narrowed to its room (a tspan's textLength is not drawn everywhere).
// `room` answers the width there is for a line on baseline y.
function fitName(el: SVGTextElement, gap: number, room: (y: number) => number): void {
  const y = Number(el.getAttribute('y') ?? 0);
  if (typeof el.getComputedTextLength !== 'function' || el.getComputedTextLength() <= room(y)) return;
  const words = (el.textContent ?? '').split(' ');
  let lines = [el.textContent ?? ''];
  if (words.length > 1) {
    const whole = lines[0].length;
    let best = 1;
    for (let k = 1; k < words.length; k++) {
      const head = words.slice(0, k).join(' ').length;
      if (Math.abs(whole / 2 - head) < Math.abs(whole / 2 - words.slice(0, best).join(' ').length)) best = k;
    }
    lines = [words.slice(0, best).join(' '), words.slice(best).join(' ')];
  }
  const x = Number(el.getAttribute('x') ?? 0);
  lines.forEach((line, k) => {
    const baseline = lines.length > 1 ? y - gap / 2 - 0.75 + k * gap : y;
    const part = el.cloneNode(false) as SVGTextElement;
    part.setAttribute('y', baseline.toFixed(1));
    part.textContent = line;
    el.before(part);
    const length = part.getComputedTextLength();
    const width = room(baseline);
    if (length > width) {
      const squeeze = Math.max(0.05, width / length).toFixed(3);
      part.setAttribute('transform', `translate(${x} 0) scale(${squeeze} 1) translate(${-x} 0)`);
    }
  });
  el.remove();
}

// A classic label keeps to its segment as drawn (its path and the path's
// wide stroke): the room of a line is the width the segment has across the
// line's ink, from cap height above its baseline to below it, 2 px inside.
function fitClassicName(el: SVGTextElement, body: SVGPathElement, x: number, size: number, gap: number): void {
  if (typeof body.isPointInFill !== 'function') return;
  const inside = (px: number, py: number) => {
    const p = new DOMPoint(px, py);
    return body.isPointInFill(p) || body.isPointInStroke(p);
  };
  fitName(el, gap, (baseline) => {
    const rows = [baseline - size * 0.75, baseline + size * 0.22];
    const fits = (half: number) => rows.every((y) => inside(x - half - 2, y) && inside(x + half + 2, y));
    if (!fits(0)) return 1;
    let low = 0;
    let high = 160;
    for (let k = 0; k < 12; k++) {
      const mid = (low + high) / 2;
      if (fits(mid)) low = mid;
      else high = mid;
    }
    return 2 * low;
  });
}

// `font`: a font family of its own, for the warm-up, which paints both looks.
function segmentGroup(
  i: number,
  extraClass: string,
  font: string,
  attrs: Record<string, string | number> = {},
): SVGGElement {
  const style = `--i:${i}${font ? `;font-family:${font}` : ''}`;
  const g = svg('g', { class: `petal${extraClass}`, 'data-i': i, style, ...attrs }, ring);
  return svg('g', { class: 'seg-in' }, g);
}

function drawClassic(labels: string[], font = ''): void {
  const n = labels.length;
  labels.forEach((label, i) => {
    const g = segmentGroup(i, '', font);
    const d = petalPath(i, n);
    svg('path', { class: 'edge', d }, g);
    const body = svg('path', { class: 'body', d }, g);
    const { x, y } = labelPoint(i, n);
    const card = cardFor(label);
    if (card.icon) {
      icon(card.icon, `translate(${(x - 11).toFixed(1)} ${(y - 22).toFixed(1)}) scale(0.92)`, g);
      const name = text(labelName(label).toUpperCase(), { class: 'tool', x: x.toFixed(1), y: (y + 17).toFixed(1) }, g);
      fitClassicName(name, body, x, 10.5, 10);
    } else {
      const name = text(labelName(label), { class: 'fmt', x: x.toFixed(1), y: (y + 5).toFixed(1) }, g);
      fitClassicName(name, body, x, 15, 14);
    }
  });
}

function drawDeck(labels: string[], font = ''): void {
  const n = labels.length;
  const width = cardWidth(n);
  const size = cardSizeClass(width);
  const step = 360 / Math.max(n, 1);
  labels.forEach((label, i) => {
    const angle = i * step;
    const card = cardFor(label);
    const g = segmentGroup(i, ` chip${size ? ` ${size}` : ''}`, font, {
      transform: `translate(${HUB_X} ${HUB_Y}) rotate(${angle})`,
    });
    const lift = svg('g', { class: 'chip-lift' }, g);
    const box = { x: (-width / 2).toFixed(2), y: -182, width: width.toFixed(2), height: 138, rx: 8 };
    svg('rect', { class: 'card-bg', fill: card.fill, ...box }, lift);
    svg('rect', { class: 'card-edge', ...box }, lift);
    const face = svg(
      'g',
      { class: `card-face ink-${card.ink}`, transform: `translate(0 ${-CARD_RADIUS}) rotate(${-angle})` },
      lift,
    );
    const code = `QZ ${card.code}`;
    if (card.icon) {
      icon(card.icon, 'translate(-10 -19) scale(0.8333)', face);
      fitName(text(labelName(label), { class: 'name', y: 13 }, face), 10.5, () => width - 10);
      text(code, { class: 'code', y: 25 }, face);
    } else {
      text(labelName(label), { class: 'name big', y: 2 }, face);
      text(code, { class: 'code big', y: 15 }, face);
    }
  });
}

// The first opening after a start painted what no frame had painted
// before: the cards' and petals' shadows and gradients, their icons, their
// texts in both faces. On a busy machine that first frame took seconds, and
// the wheel, waiting for it, came late or unpainted; so did the first
// opening of every mode whose cards no frame had shown yet (a picture's
// tools: a second and more under load). Every card there is, at each card
// size and in both looks, is painted once at load instead, in the parked
// window, a ring a frame, each taken away two frames on. An opening
// that comes first takes them away itself (they are segments of the ring),
// and ends the warm-up: a later ring would show in its closing wheel. The
// media engine starts after them.
let warmingUp = false;
let openings = 0;
// The faces of the two looks (wheel.css), whichever look the page has now.
const DECK_FACE = "Archivo, 'Noto Sans CJK SC', system-ui, sans-serif";
const CLASSIC_FACE = "system-ui, 'Segoe UI', 'Noto Sans CJK SC', sans-serif";

function paintWarmUp(): void {
  warmingUp = true;
  const rings = warmUpRings();
  const seen = openings;
  const step = (k: number, painted: Element[]) => {
    painted.forEach((el) => el.remove());
    if (openings !== seen || k === rings.length) {
      warmingUp = false;
      startMediaEngine();
      return;
    }
    const before = new Set(ring.children);
    drawDeck(rings[k].labels, DECK_FACE);
    if (rings[k].petals) drawClassic(rings[k].labels, CLASSIC_FACE);
    const next = Array.from(ring.children).filter((el) => !before.has(el));
    requestAnimationFrame(() => requestAnimationFrame(() => step(k + 1, next)));
  };
  step(0, []);
}

function clearRing(): void {
  ring.querySelectorAll('.petal').forEach((el) => el.remove());
}

function markLegendKeys(): void {
  legend.querySelectorAll<HTMLElement>('.key').forEach((key) => {
    key.classList.toggle('on', state.open && key.dataset.mode === state.mode);
  });
}

function draw(animate: boolean): void {
  clearRing();
  state.index = -1;
  if (state.look === 'deck') drawDeck(state.labels);
  else drawClassic(state.labels);
  markLegendKeys();
  if (!animate) return;
  ring.classList.remove('enter');
  void ring.getBoundingClientRect(); // restarts the animation
  ring.classList.add('enter');
}

// The entrance of an opening: the cards or petals, the hub, the glass and
// its backdrop. Each animation is taken away once it has played, and once
// none plays any more the page's parts are put back in their places, to be
// drawn anew, whole: what finished animations left in the picture (layers
// of their own, shadows of the frames in between) was not alike from one
// opening to the next. The glass and the legend too, not the ring alone:
// their edges kept what the last of the partial repaints before had drawn,
// and those came in an order of their own each opening.
const ENTRANCE = new Set(['seg-in', 'hub-in', 'glass-in', 'backdrop-in']);

function entrancePlaying(): boolean {
  if (typeof document.getAnimations !== 'function') return false;
  return document
    .getAnimations()
    .some((a) => a instanceof CSSAnimation && ENTRANCE.has(a.animationName) && a.playState !== 'finished');
}

function settleEntrance(e: AnimationEvent): void {
  if (!ENTRANCE.has(e.animationName)) return;
  if (e.target instanceof Element) e.target.classList.add('played');
  if (!state.open || entrancePlaying()) return;
  ring.classList.remove('enter');
  Array.from(body.children).forEach((el) => body.append(el));
}

function updateHub(): void {
  const h = hubText(state);
  hub.className = h.className;
  hubKicker.textContent = h.kicker;
  hubMain.textContent = h.main;
  hubSub.textContent = h.sub;
}

function highlight(index: number): void {
  if (index === state.index) return;
  state.index = index;
  const hot = ring.querySelector<SVGGElement>(`.petal[data-i="${index}"]`);
  // Deck cards overlap: the highlighted one goes on top.
  if (state.look === 'deck' && index >= 0 && hot) ring.appendChild(hot);
  ring.querySelectorAll('.petal').forEach((el) => el.classList.toggle('hot', el === hot));
  if (index >= 0) tick(index);
  updateHub();
}

// ---------------------------------------------------------------------------
// Events

const MODES: WheelMode[] = ['formats', 'tools', 'actions'];

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function numberOf(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function openOrUpdate(payload: unknown, modeChanged: boolean): void {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const next = {
    labels: Array.isArray(p.segs) ? p.segs.map((s) => String(s)) : [],
    opens: Array.isArray(p.opens) ? p.opens.map((o) => o === true) : [],
    mode: MODES.includes(p.mode as WheelMode) ? (p.mode as WheelMode) : 'formats',
    note: textOf(p.note),
    name: textOf(p.name),
    family: textOf(p.family),
  };
  if (!(state.open && samePayload(state, next))) {
    const wasOpen = state.open;
    if (!wasOpen) {
      resetState();
      openings += 1;
    }
    state.open = true;
    body.classList.add('open');
    Object.assign(state, next, { size: numberOf(p.size, 0), count: numberOf(p.count, 1) });
    draw(!wasOpen);
    updateHub();
    if (!wasOpen) {
      applyBackdrop();
      toneDue = true;
      clearTimeout(toneBound);
      toneBound = setTimeout(playOpeningTone, TONE_BOUND_MS);
    }
  }
  if (modeChanged) play(MODE_TONE);
}

// An opening's tone waits until the program has put the wheel on screen:
// it comes concealed until its page has drawn, and the tone's start
// (resuming the audio context) took the page's thread for up to a second
// on a busy machine, in the task that drew the opening, before its first
// frame. Should the word not come, it plays anyway, later than the
// program's own bound on its wait.
const TONE_BOUND_MS = 6000;
let toneDue = false;
let toneBound: ReturnType<typeof setTimeout> | undefined;

function playOpeningTone(): void {
  clearTimeout(toneBound);
  if (!state.open || !toneDue) return;
  toneDue = false;
  play(OPEN_TONE);
}

const BACKDROP = /^data:image\/jpeg;base64,[A-Za-z0-9+/=]*$/;

// The picture of the screen behind this showing. It is taken as the wheel
// comes and may arrive before the drag has entered it: kept until the wheel
// opens, dropped when it closes, or the glass would show the screen behind
// one opening and not the next.
let backdrop: string | null = null;

function showBackdrop(payload: unknown): void {
  // Only base64 after the prefix: nothing can leave the url() it goes into.
  if (typeof payload !== 'string' || !BACKDROP.test(payload)) return;
  backdrop = payload;
  applyBackdrop();
}

function applyBackdrop(): void {
  if (!state.open || backdrop === null) return;
  body.style.setProperty('--backdrop', `url("${backdrop}")`);
  body.classList.add('has-backdrop');
}

function close(): void {
  document.querySelectorAll('.played').forEach((el) => el.classList.remove('played'));
  state.open = false;
  backdrop = null;
  toneDue = false;
  clearTimeout(toneBound);
  body.classList.remove('open', 'has-backdrop');
  body.style.removeProperty('--backdrop');
  resetState();
  clearRing();
  markLegendKeys();
}

function applyLook(value: unknown): void {
  const look: Look = value === 'deck' ? 'deck' : 'classic';
  if (look === state.look) return;
  state.look = look;
  root.dataset.theme = look;
  if (state.open) {
    draw(true);
    updateHub();
  }
}

let legendQueued = false;

function reportLegendSoon(): void {
  if (legendQueued) return;
  legendQueued = true;
  requestAnimationFrame(() => {
    legendQueued = false;
    const r = legend.getBoundingClientRect();
    legend.style.setProperty('--pl', `${-r.left}px`);
    legend.style.setProperty('--pt', `${-r.top}px`);
    invoke('wheel_legend_rect', { x: r.left - 1, y: r.top - 1, w: r.width + 2, h: r.height + 2 }).catch(() => {});
  });
}

function applyState(record: unknown): void {
  if (!record || typeof record !== 'object') return;
  const s = record as Record<string, unknown>;
  state.lastState = s;
  reportLegendSoon();
  if (typeof s.sounds === 'boolean') state.sounds = s.sounds;
  startMediaEngine();
  if (typeof s.suffix_out === 'boolean') state.suffixOut = s.suffix_out;
  if (s.theme !== undefined) applyLook(s.theme);
}

function onLanguage(): void {
  if (state.open) {
    const previous = state.index;
    draw(false);
    if (previous >= 0) highlight(previous);
    else updateHub();
  }
  if (state.lastState) applyState(state.lastState);
  reportLegendSoon();
}

// ---------------------------------------------------------------------------
// Start-up

initLanguage();
const quiet = () => {};
listen('cv:wheel-open', (e) => openOrUpdate(e.payload, false)).catch(quiet);
listen('cv:wheel-segs', (e) => openOrUpdate(e.payload, true)).catch(quiet);
listen<{ idx?: unknown }>('cv:wheel-seg', (e) => {
  const idx = e.payload?.idx;
  if (typeof idx === 'number' && Number.isInteger(idx)) highlight(idx);
}).catch(quiet);
listen('cv:wheel-backdrop', (e) => showBackdrop(e.payload)).catch(quiet);
listen('cv:wheel-shown', () => playOpeningTone()).catch(quiet);
listen('cv:wheel-close', () => close()).catch(quiet);
document.addEventListener('animationend', settleEntrance);
paintWarmUp();
reportLegendSoon();
root.dataset.theme = 'classic';
listen('cv:theme', (e) => applyLook(e.payload)).catch(quiet);
listen('cv:state', (e) => applyState(e.payload)).catch(quiet);
invoke('get_state').then(applyState, quiet);
onLanguageChange(onLanguage);
(window as unknown as { __wheelReady?: boolean }).__wheelReady = true;
invoke('wheel_ready').catch(quiet);
