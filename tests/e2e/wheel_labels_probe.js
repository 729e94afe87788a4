// Run by corvalind_page_probe --wheel in the wheel page, as the body of an
// async function of `config` ({openings}): opens every opening in every
// language and look, highlights each segment in turn, and answers where a
// text's ink leaves its segment or the hub, as [{where, text, ...}].
const failures = [];
const root = document.documentElement;
// No entrance animations: the boxes are read as they settle.
root.dataset.compositor = 'none';
const { openings } = JSON.parse(config);
const emit = (name, payload) => window.__cv.emit(name, payload);
const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
const hub = document.getElementById('hub');

// Ink of one line of SVG text, in its own user space: its advance across,
// and from cap height above its baseline to a descender below.
function lineBoxes(text) {
  const lines = text.querySelectorAll('tspan').length ? [...text.querySelectorAll('tspan')] : [text];
  const size = parseFloat(getComputedStyle(text).fontSize);
  return lines.map((line) => {
    const box = line.getBBox();
    const baseline = Number(line.getAttribute('y') ?? text.getAttribute('y') ?? 0);
    return { text: line.textContent, x0: box.x, x1: box.x + box.width, y0: baseline - 0.72 * size, y1: baseline + 0.18 * size };
  });
}

// Half a pixel in from each side: less is no pixel of ink.
function corners(b) {
  const x0 = b.x0 + 0.5;
  const x1 = b.x1 - 0.5;
  const y0 = b.y0 + 0.5;
  const y1 = b.y1 - 0.5;
  return [[x0, y0], [x1, y0], [x0, y1], [x1, y1]];
}

// The point (in `from`'s user space) in `to`'s user space.
function mapped(from, to, x, y) {
  const m = to.getCTM().inverse().multiply(from.getCTM());
  return new DOMPoint(x, y).matrixTransform(m);
}

function checkClassic(where, petal) {
  const body = petal.querySelector('path.body');
  for (const text of petal.querySelectorAll('text')) {
    for (const b of lineBoxes(text)) {
      const out = corners(b)
        .map(([x, y]) => mapped(text, body, x, y))
        .filter((p) => !body.isPointInFill(p) && !body.isPointInStroke(p))
        .map((p) => [p.x, p.y]);
      if (out.length) failures.push({ where, text: b.text, outside: out.map((c) => c.map(Math.round)) });
    }
  }
}

function checkDeck(where, petal) {
  const card = petal.querySelector('rect.card-bg');
  const w = Number(card.getAttribute('width'));
  const x = Number(card.getAttribute('x'));
  const y = Number(card.getAttribute('y'));
  const h = Number(card.getAttribute('height'));
  for (const text of petal.querySelectorAll('text')) {
    for (const b of lineBoxes(text)) {
      const out = corners(b)
        .map(([cx, cy]) => mapped(text, card, cx, cy))
        .filter((p) => p.x < x || p.x > x + w || p.y < y || p.y > y + h)
        .map((p) => [p.x, p.y]);
      if (out.length) failures.push({ where, text: b.text, outside: out.map((c) => c.map(Math.round)) });
    }
  }
}

// Each line of the hub's texts, as far as its box shows it, within the hub's circle.
function checkHub(where) {
  const circle = hub.getBoundingClientRect();
  const cx = circle.left + circle.width / 2;
  const cy = circle.top + circle.height / 2;
  const radius = circle.width / 2;
  // A note is shown whole; the other lines may end in an ellipsis.
  const sub = document.getElementById('hubSub');
  if (hub.classList.contains('note') && sub.scrollHeight > sub.clientHeight + 1)
    failures.push({ where: `${where} hub`, text: sub.textContent, cut: [sub.scrollHeight, sub.clientHeight] });
  for (const part of hub.children) {
    if (!part.textContent) continue;
    const clip = part.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(part);
    for (const r of range.getClientRects()) {
      const x0 = Math.max(r.left, clip.left);
      const x1 = Math.min(r.right, clip.right);
      const y0 = Math.max(r.top, clip.top);
      const y1 = Math.min(r.bottom, clip.bottom);
      if (x1 <= x0 || y1 <= y0) continue;
      // The line box holds the glyphs with room above and below: its middle half is ink.
      const inkTop = y0 + (y1 - y0) * 0.2;
      const inkBottom = y1 - (y1 - y0) * 0.2;
      const out = [[x0, inkTop], [x1, inkTop], [x0, inkBottom], [x1, inkBottom]].filter(
        ([x, y]) => Math.hypot(x - cx, y - cy) > radius,
      );
      if (out.length) failures.push({ where: `${where} hub`, text: part.textContent, outside: out.map((c) => c.map(Math.round)) });
    }
  }
}

await document.fonts.ready;
for (const language of ['en', 'fr', 'zh']) {
  for (const theme of ['classic', 'deck']) {
    emit('cv:state', { language, theme, sounds: false });
    await document.fonts.ready;
    for (const opening of openings) {
      // The page's own first state may come late and undo ours: opened again until it holds.
      for (let tries = 0; tries < 20; tries++) {
        emit('cv:wheel-close', null);
        emit('cv:state', { language, theme, sounds: false });
        emit('cv:wheel-open', opening);
        await frame();
        await document.fonts.ready;
        if (root.dataset.theme === theme && root.lang.startsWith(language)) break;
      }
      const where = `${language} ${theme} ${opening.family} ${opening.mode}`;
      checkHub(where);
      opening.segs.forEach((label, i) => {
        emit('cv:wheel-seg', { idx: i, label });
        const petal = document.querySelector(`#ring .petal[data-i="${i}"]`);
        if (!petal || root.dataset.theme !== theme) {
          failures.push({ where: `${where} ${label}`, text: label, drawn: petal ? root.dataset.theme : 'nothing' });
          return;
        }
        if (theme === 'deck') checkDeck(`${where} ${label}`, petal);
        else checkClassic(`${where} ${label}`, petal);
        checkHub(`${where} ${label}`);
      });
    }
  }
}
emit('cv:wheel-close', null);
return failures;
