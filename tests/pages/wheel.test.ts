// The wheel page: its texts and geometry as pure functions, then the page
// itself in jsdom against a fake bridge.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';

type Model = typeof import('../../web/src/pages/wheel/wheel_model');
let model: Model;
let i18n: typeof import('../../web/src/shared/i18n');

beforeEach(async () => {
  vi.resetModules();
  i18n = await import('../../web/src/shared/i18n');
  model = await import('../../web/src/pages/wheel/wheel_model');
  i18n.applyLanguage('en');
});

describe('texts', () => {
  it('formats sizes in binary units with one decimal beyond bytes', () => {
    const rows: [number, string][] = [
      [512, '512 B'],
      [1536, '1.5 KB'],
      [1048576, '1.0 MB'],
      [5 * 1024 ** 3, '5.0 GB'],
      [3 * 1024 ** 4, '3072.0 GB'],
    ];
    for (const [bytes, text] of rows) expect(model.formatSize(bytes), String(bytes)).toBe(text);
  });

  it('shortens the middle and keeps a short extension', () => {
    const stem = 'abcdefghijklmnopqrstuvwxyz0123456789ABCD';
    expect(model.shorten(`${stem}.webp`)).toBe('abcdefghi…9ABCD.webp');
    expect(model.shorten(`${stem}.webp`)).toHaveLength(20);
    expect(model.shorten('short.png')).toBe('short.png');
    expect(model.shorten('x'.repeat(20))).toBe('x'.repeat(20));
    // An extension longer than 5 characters, or a leading dot, is cut like the rest.
    expect(model.shorten(`${stem}.markdown`)).toBe('abcdefghijkl…arkdown');
    expect(model.shorten(`.${stem}`)).toBe('.abcdefghijk…789ABCD');
    // Characters, not UTF-16 units.
    expect(Array.from(model.shorten('😀'.repeat(30) + '.png'))).toHaveLength(20);
  });

  it('previews the name the conversion writes', () => {
    const rows: [string, string, string, boolean, string][] = [
      ['photo.png', 'JPG', 'image', false, 'photo.jpg'],
      ['photo.png', 'JPG', 'image', true, 'photo_jpg.jpg'],
      ['holiday.tar.gz', 'GZ', 'archive', false, 'holiday.tar'],
      ['holiday.tar.gz', 'ZIP', 'archive', false, 'holiday.zip'],
      ['bundle.tgz', 'GZ', 'archive', false, 'bundle.tar'],
      ['notes.txt.gz', 'GZ', 'archive', false, 'notes.txt'],
      ['bundle.zip', 'GZ', 'archive', false, 'bundle.tar.gz'],
      ['clip.mov', 'MP3', 'video', true, 'clip_mp3.mp3'],
      ['Makefile', 'PDF', 'doc', false, ''],
      ['.png', 'JPG', 'image', false, ''],
      [`${'a'.repeat(40)}.png`, 'WEBP', 'image', false, `${'a'.repeat(9)}…${'a'.repeat(5)}.webp`],
    ];
    for (const [name, label, family, suffix, preview] of rows)
      expect(model.previewName(name, label, family, suffix), `${name} ${label} ${suffix}`).toBe(preview);
  });

  it('names labels and families in the interface language', () => {
    expect(model.labelName('Add BG')).toBe('Add BG');
    expect(model.labelName('WEBP')).toBe('WEBP');
    expect(model.familyName("Can't convert .exe")).toBe("Can't convert .exe");
    expect(model.familyName("Can't convert .")).toBe("Can't convert .");
    expect(model.familyName('other')).toBe('other');
    i18n.applyLanguage('fr');
    expect(model.labelName('Add BG')).toBe('Ajouter un fond');
    expect(model.labelName('Copy path')).toBe('Copier le chemin');
    expect(model.familyName('Folders')).toBe('Dossiers');
    expect(model.familyName("Can't convert .exe")).toBe('Impossible de convertir .exe');
  });

  it('finds cards literally, squeezed, or not at all', () => {
    expect(model.cardFor('WEBP')).toEqual({ code: 103, fill: '#14a06c', ink: 'l' });
    expect(model.cardFor('addbg')).toMatchObject({ code: 402, icon: 'picture' });
    expect(model.cardFor('edittags')).toMatchObject({ code: 410, icon: 'tags' });
    expect(model.cardFor('copy path')).toMatchObject({ code: 702 });
    expect(model.cardFor('Nope')).toEqual({ code: 100, fill: '#2f5dff', ink: 'l', desc: '' });
  });
});

describe('hub', () => {
  const base = {
    labels: ['JPG', 'WEBP'],
    opens: [false, false],
    mode: 'formats' as const,
    note: '',
    name: 'photo.png',
    family: 'image',
    size: 0,
    count: 1,
    index: -1,
    suffixOut: false,
  };

  it('shows the files when nothing is highlighted', () => {
    expect(model.hubText({ ...base, size: 1536 })).toEqual({
      kicker: '',
      main: 'PNG file',
      sub: '1.5 KB',
      className: '',
    });
    expect(model.hubText({ ...base, count: 2, size: 1048576 }).sub).toBe('2 items · 1.0 MB');
    expect(model.hubText({ ...base, count: 2 }).main).toBe('PNG files');
    expect(model.hubText({ ...base, name: 'Holiday', family: 'Folders', labels: [] }).main).toBe('Folders');
    expect(model.hubText({ ...base, name: '', family: '' }).main).toBe('Drop');
  });

  it('shows the highlighted segment with its kicker and preview or description', () => {
    expect(model.hubText({ ...base, index: 1 })).toEqual({
      kicker: 'Convert to',
      main: 'WEBP',
      sub: 'photo.webp',
      className: 'hot',
    });
    const tools = { ...base, mode: 'tools' as const, labels: ['Crop', 'Metadata'], opens: [true, false] };
    expect(model.hubText({ ...tools, index: 0 })).toMatchObject({
      kicker: 'Open',
      sub: 'Trim to any ratio, round corners',
    });
    expect(model.hubText({ ...tools, index: 1 })).toMatchObject({
      kicker: 'Run',
      main: 'Metadata',
      className: 'hot long',
    });
    const video = { ...tools, family: 'video', labels: ['Snapshot', 'Mute'] };
    expect(model.hubText({ ...video, index: 0 }).kicker).toBe('Open');
    expect(model.hubText({ ...video, index: 1 }).kicker).toBe('Run');
    const actions = { ...base, mode: 'actions' as const, labels: ['Show'] };
    expect(model.hubText({ ...actions, index: 0 })).toMatchObject({ kicker: '', sub: 'Show in the file manager' });
    // An index without a segment shows the idle hub.
    expect(model.hubText({ ...base, index: 5 }).className).toBe('');
  });

  it('shows notes, the file-actions hint in the interface language', () => {
    const folder = { ...base, labels: [], note: 'Folders · Alt for file actions' };
    expect(model.hubText(folder)).toEqual({
      kicker: '',
      main: '',
      sub: 'Folders · Alt for file actions',
      className: 'note',
    });
    const noTools = { ...base, labels: [], note: 'No tools for this file · Shift for formats' };
    i18n.applyLanguage('fr');
    expect(model.hubText(folder).sub).toBe('Dossiers · Alt pour les actions sur fichiers');
    expect(model.hubText({ ...folder, note: "Can't convert .exe · Alt for file actions" }).sub).toBe(
      'Impossible de convertir .exe · Alt pour les actions sur fichiers',
    );
    expect(model.hubText(noTools).sub).toBe('No tools for this file · Shift for formats');
    // A note the program already translated stays as it is.
    const french = 'Dossiers · Alt pour les actions sur les fichiers';
    expect(model.hubText({ ...folder, note: french }).sub).toBe(french);
  });
});

describe('geometry', () => {
  it('draws ring sectors 18 px inside their boundary rays', () => {
    // Four segments, the first: centred straight up.
    const d = model.petalPath(0, 4);
    const numbers = d.match(/-?\d+(\.\d+)?/g)!.map(Number);
    const [sx, sy] = numbers;
    // The outer start point lies 18 px (at right angles) from the -45° ray.
    const distance = Math.abs(sy - 262 - (sx - 210)) * Math.SQRT1_2;
    expect(distance).toBeCloseTo(18, 0);
    expect(Math.hypot(sx - 210, sy - 262)).toBeCloseTo(146, 0);
    expect(d).toContain('A146 146 0 0 1');
    expect(d).toContain('A88 88 0 0 0');
    // Two segments: each outer span is under 180°, no large arc.
    expect(model.petalPath(1, 2)).toContain('A146 146 0 0 1');
    // One segment: a whole ring, drawn as two half arcs on each radius.
    expect(model.petalPath(0, 1).match(/A146/g)).toHaveLength(2);
    expect(model.petalPath(0, 1).match(/A88/g)).toHaveLength(2);
  });

  it('sizes deck cards between 44 and 84 px', () => {
    expect(model.cardWidth(4)).toBe(84);
    expect(model.cardWidth(11)).toBeCloseTo(56.49, 1);
    expect(model.cardWidth(20)).toBe(44);
    expect(model.cardSizeClass(44)).toBe('xsm');
    expect(model.cardSizeClass(60)).toBe('sm');
    expect(model.cardSizeClass(77.6)).toBe('');
  });

  it('ticks through eight notes', () => {
    expect(model.tickTone(0).from).toBe(784);
    expect(model.tickTone(9).from).toBe(880);
  });
});

// ---------------------------------------------------------------------------

interface Call {
  cmd: string;
  args: unknown;
}

async function loadPage(state: Record<string, unknown> = { sounds: false, theme: 'classic' }) {
  const html = readFileSync(resolve(__dirname, '../../web/wheel.html'), 'utf8');
  const doc = new DOMParser().parseFromString(html, 'text/html');
  document.documentElement.innerHTML = doc.documentElement.innerHTML;
  const calls: Call[] = [];
  window.__cv = {
    invoke: (cmd: string, args: unknown) => {
      calls.push({ cmd, args });
      return Promise.resolve(cmd === 'get_state' ? state : null);
    },
    builtin: () => Promise.resolve(null),
  };
  await import('../../web/src/pages/wheel/wheel');
  await new Promise((r) => setTimeout(r, 0));
  return calls;
}

function emit(event: string, payload: unknown) {
  window.dispatchEvent(new CustomEvent(event, { detail: payload }));
}

const photo = {
  segs: ['JPG', 'WEBP', 'AVIF', 'BMP', 'TIFF', 'ICO', 'PDF'],
  mode: 'formats',
  note: '',
  name: 'photo.png',
  family: 'image',
  size: 2048,
  count: 1,
};

const petals = () => [...document.querySelectorAll('#ring .petal')];
const $ = (id: string) => document.getElementById(id)!;

describe('page', () => {
  it('starts closed, reports ready, and opens with the segments of the payload', async () => {
    const calls = await loadPage();
    expect(calls.map((c) => c.cmd)).toEqual(expect.arrayContaining(['get_state', 'wheel_ready']));
    expect((window as unknown as { __wheelReady: boolean }).__wheelReady).toBe(true);
    expect(document.body.classList.contains('open')).toBe(false);

    emit('cv:wheel-open', photo);
    expect(document.body.classList.contains('open')).toBe(true);
    expect(petals()).toHaveLength(7);
    expect(petals().map((p) => p.textContent)).toEqual(photo.segs);
    expect(document.querySelector('.key.on')!.getAttribute('data-mode')).toBe('formats');
    expect($('hubMain').textContent).toBe('PNG file');
    expect($('hubSub').textContent).toBe('2.0 KB');

    emit('cv:wheel-seg', { idx: 1, label: 'WEBP' });
    expect(document.querySelector('.petal.hot')!.getAttribute('data-i')).toBe('1');
    expect($('hub').className).toBe('hot');
    expect($('hubSub').textContent).toBe('photo.webp');
    emit('cv:wheel-seg', { idx: -1, label: '' });
    expect(document.querySelector('.petal.hot')).toBeNull();
    expect($('hubMain').textContent).toBe('PNG file');
  });

  it('keeps an identical payload, redraws a new mode, and clears itself on close', async () => {
    await loadPage();
    emit('cv:wheel-open', photo);
    emit('cv:wheel-seg', { idx: 2 });
    const first = petals()[0];
    emit('cv:wheel-segs', { ...photo, size: 99 });
    expect(petals()[0]).toBe(first); // not redrawn
    expect(document.querySelector('.petal.hot')).not.toBeNull();

    emit('cv:wheel-segs', { ...photo, segs: ['Crop', 'QR'], opens: [true, false], mode: 'tools' });
    expect(petals()).toHaveLength(2);
    expect(document.querySelector('.key.on')!.getAttribute('data-mode')).toBe('tools');
    expect(petals()[0].querySelector('.icon')).not.toBeNull();
    // The payload says which segments open a window.
    emit('cv:wheel-seg', { idx: 0 });
    expect($('hubKicker').textContent).toBe('Open');
    emit('cv:wheel-seg', { idx: 1 });
    expect($('hubKicker').textContent).toBe('Run');

    emit('cv:wheel-close', null);
    expect(document.body.classList.contains('open')).toBe(false);
    expect(petals()).toHaveLength(0);
    expect(document.querySelector('.key.on')).toBeNull();
  });

  it('paints every card at each size in both looks before any opening, and stops at the first', async () => {
    // Frames run by hand: the warm-up paints a ring, and takes it away two frames on.
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    const frame = () => frames.splice(0).forEach((f) => f(0));
    try {
      await loadPage({ sounds: false, theme: 'deck' });
      const seen = new Map<string, Set<string>>();
      let rings = 0;
      while (petals().length) {
        rings += 1;
        for (const p of petals()) {
          const look = p.classList.contains('chip') ? `deck ${p.getAttribute('class')}` : 'classic';
          const face = p.getAttribute('style') ?? '';
          expect(face).toMatch(look === 'classic' ? /font-family:system-ui/ : /font-family:Archivo/);
          if (!seen.has(look)) seen.set(look, new Set());
          seen.get(look)!.add(p.textContent ?? '');
        }
        frame();
        frame();
      }
      expect(rings).toBeGreaterThan(3);
      expect([...seen.keys()].sort()).toEqual([
        'classic',
        'deck petal chip',
        'deck petal chip sm',
        'deck petal chip xsm',
      ]);
      // Every kind of card in every look and size (a long name may be in two lines, a petal's in capitals).
      const squeezed = (text: string) => text.toLowerCase().replace(/\s/g, '');
      for (const names of seen.values())
        for (const label of ['JPG', 'WEBP', 'Crop', 'Compress', 'Copy path', 'Show'])
          expect([...names].some((n) => squeezed(n).startsWith(squeezed(model.labelName(label))))).toBe(true);

      // An opening during the warm-up takes its ring away and ends it.
      vi.resetModules();
      await loadPage({ sounds: false, theme: 'classic' });
      expect(petals().length).toBeGreaterThan(0);
      emit('cv:wheel-open', photo);
      expect(petals().map((p) => p.textContent)).toEqual(photo.segs);
      emit('cv:wheel-close', null);
      for (let k = 0; k < 8; k++) frame();
      expect(petals()).toHaveLength(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('takes each entrance away once it has played, until the next opening', async () => {
    await loadPage();
    const ended = (el: Element, name: string) => {
      const e = new Event('animationend', { bubbles: true });
      Object.defineProperty(e, 'animationName', { value: name });
      el.dispatchEvent(e);
    };
    emit('cv:wheel-open', photo);
    const ring = $('ring');
    expect(ring.classList.contains('enter')).toBe(true);
    const seg = petals()[0].querySelector('.seg-in')!;
    ended(seg, 'seg-in');
    ended($('hub'), 'hub-in');
    ended($('hub'), 'something-else');
    expect(seg.classList.contains('played')).toBe(true);
    expect($('hub').classList.contains('played')).toBe(true);
    // None plays any more: the ring stays, drawn anew, without its entrance.
    expect(ring.classList.contains('enter')).toBe(false);
    expect(ring.isConnected).toBe(true);
    expect(petals()).toHaveLength(7);

    emit('cv:wheel-close', null);
    expect(document.querySelector('.played')).toBeNull();
    emit('cv:wheel-open', photo);
    expect(ring.classList.contains('enter')).toBe(true);
  });

  it('takes only a JPEG data URL as the backdrop, shown while open, also when it came first', async () => {
    await loadPage();
    const jpeg = 'data:image/jpeg;base64,/9j/4AAQ';
    const hasBackdrop = () => document.body.classList.contains('has-backdrop');
    emit('cv:wheel-open', photo);
    emit('cv:wheel-backdrop', 'data:image/png;base64,iVBO');
    emit('cv:wheel-backdrop', 'data:image/jpeg;base64,AAAA"); background: red; x("');
    expect(hasBackdrop()).toBe(false);
    emit('cv:wheel-backdrop', jpeg);
    expect(hasBackdrop()).toBe(true);
    expect(document.body.style.getPropertyValue('--backdrop')).toBe(`url("${jpeg}")`);
    emit('cv:wheel-close', null);
    expect(document.body.style.getPropertyValue('--backdrop')).toBe('');

    // The picture is taken as the wheel comes, often before the drag enters it.
    emit('cv:wheel-backdrop', jpeg);
    expect(hasBackdrop()).toBe(false);
    emit('cv:wheel-open', photo);
    expect(hasBackdrop()).toBe(true);
    emit('cv:wheel-close', null);

    // A closed showing's picture never reaches the next one.
    emit('cv:wheel-open', photo);
    expect(hasBackdrop()).toBe(false);
  });

  it('draws deck cards, lifts the highlighted one on top, and switches looks', async () => {
    await loadPage({ sounds: false, theme: 'deck' });
    expect(document.documentElement.dataset.theme).toBe('deck');
    const many = { ...photo, segs: Array.from({ length: 20 }, (_, i) => `S${i}`) };
    emit('cv:wheel-open', many);
    const card = petals()[0];
    expect(card.classList.contains('chip')).toBe(true);
    expect(card.classList.contains('xsm')).toBe(true);
    expect(card.querySelector('.card-bg')!.getAttribute('width')).toBe('44.00');
    expect(card.querySelector('.code')!.textContent).toBe('QZ 100');
    emit('cv:wheel-seg', { idx: 3 });
    expect(petals().at(-1)!.getAttribute('data-i')).toBe('3');

    emit('cv:theme', 'classic');
    expect(document.documentElement.dataset.theme).toBe('classic');
    expect(petals()[0].classList.contains('chip')).toBe(false);
    expect(petals()[0].querySelector('path.body')).not.toBeNull();
  });

  it('plays its opening tone once the wheel is on screen, or at most six seconds on', async () => {
    const tones: string[] = [];
    class CountingAudioContext {
      state = 'running';
      currentTime = 0;
      destination = {};
      resume() {
        return Promise.resolve();
      }
      suspend() {
        return Promise.resolve();
      }
      createOscillator() {
        tones.push('tone');
        return {
          connect: (n: unknown) => n,
          start() {},
          stop() {},
          type: '',
          frequency: { setValueAtTime() {}, exponentialRampToValueAtTime() {} },
        };
      }
      createGain() {
        return { connect: (n: unknown) => n, gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} } };
      }
    }
    vi.stubGlobal('AudioContext', CountingAudioContext);
    try {
      await loadPage({ sounds: true, theme: 'classic' });
      vi.useFakeTimers();
      emit('cv:wheel-open', photo);
      expect(tones).toEqual([]);
      emit('cv:wheel-shown', null);
      expect(tones).toEqual(['tone']);
      emit('cv:wheel-shown', null);
      expect(tones).toEqual(['tone']);
      // A word that comes after the close starts nothing.
      emit('cv:wheel-close', null);
      emit('cv:wheel-shown', null);
      expect(tones).toEqual(['tone']);

      emit('cv:wheel-open', photo);
      vi.advanceTimersByTime(5900);
      expect(tones).toEqual(['tone']);
      vi.advanceTimersByTime(200);
      expect(tones).toEqual(['tone', 'tone']);
      // The bound of a closed opening starts nothing later.
      emit('cv:wheel-close', null);
      emit('cv:wheel-open', photo);
      emit('cv:wheel-close', null);
      vi.advanceTimersByTime(7000);
      expect(tones).toEqual(['tone', 'tone']);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('suspends its sounds once the last tone has ended, and resumes them only when they are not running', async () => {
    const calls: string[] = [];
    const node = { connect: (next: unknown) => next, start() {}, stop() {} };
    const param = { setValueAtTime() {}, exponentialRampToValueAtTime() {} };
    let endSuspension = () => {};
    class FakeAudioContext {
      state = 'suspended'; // until it has started
      currentTime = 0;
      destination = {};
      constructor() {
        calls.push('new');
      }
      resume() {
        calls.push('resume');
        this.state = 'running';
        return Promise.resolve();
      }
      suspend() {
        calls.push('suspend');
        return new Promise<void>((done) => {
          endSuspension = () => {
            this.state = 'suspended';
            done();
          };
        });
      }
      createOscillator() {
        return { ...node, type: '', frequency: param };
      }
      createGain() {
        return { ...node, gain: param };
      }
    }
    const settle = async () => {
      for (let k = 0; k < 6; k++) await Promise.resolve();
    };
    const open = () => {
      emit('cv:wheel-close', null);
      emit('cv:wheel-open', photo);
      emit('cv:wheel-shown', null);
    };
    vi.stubGlobal('AudioContext', FakeAudioContext);
    try {
      await loadPage({ sounds: true, theme: 'classic' });
      vi.useFakeTimers();
      open();
      expect(calls).toEqual(['new', 'resume']);
      vi.advanceTimersByTime(1500);
      // Running: left as it is, and the second tone put the silence off.
      open();
      vi.advanceTimersByTime(1500);
      expect(calls).toEqual(['new', 'resume']);
      vi.advanceTimersByTime(600);
      expect(calls).toEqual(['new', 'resume', 'suspend']);
      // On its way to a suspension: resumed once it got there, not before.
      open();
      await settle();
      expect(calls).toEqual(['new', 'resume', 'suspend']);
      endSuspension();
      await settle();
      expect(calls).toEqual(['new', 'resume', 'suspend', 'resume']);
      vi.advanceTimersByTime(2100);
      endSuspension();
      await settle();
      // Suspended: resumed at once.
      open();
      expect(calls).toEqual(['new', 'resume', 'suspend', 'resume', 'suspend', 'resume']);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('puts file names in as text, never as markup', async () => {
    await loadPage();
    emit('cv:wheel-open', { ...photo, name: '<img src=x onerror=alert(1)>.png', segs: ['<b>X</b>'] });
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('#ring b')).toBeNull();
    expect(petals()[0].textContent).toBe('<b>X</b>');
  });

  it('redraws in a new language and keeps the highlight', async () => {
    await loadPage();
    emit('cv:wheel-open', { ...photo, segs: ['Copy', 'Show'], mode: 'actions' });
    emit('cv:wheel-seg', { idx: 1 });
    emit('cv:lang', 'fr');
    await new Promise((r) => setTimeout(r, 0));
    expect(petals()[1].textContent).toBe('AFFICHER');
    expect(document.querySelector('.petal.hot')!.getAttribute('data-i')).toBe('1');
    expect($('hubMain').textContent).toBe('Afficher');
  });
});
