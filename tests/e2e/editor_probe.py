"""The helpers every editor probe script starts with: it runs inside the
editor page (corvalind_page_probe --editor) as the body of an async function
of `config`, and talks to the page as a user's clicks and the program do."""

HELPERS = r"""
const $ = (id) => document.getElementById(id);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 30000) => {
  const end = performance.now() + ms;
  // Every look at the calls is a call itself: a few a second is enough.
  while (!(await test())) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + what);
    await pause(50);
  }
};
const emit = (event, payload) => window.__cv.invoke('probe_emit', { event, payload });
const calls = async () => (await window.__cv.invoke('probe_calls', {})).calls;
const choose = (section, text) =>
  [...document.querySelectorAll(`[data-section="${section}"] button`)].find((b) => b.textContent === text).click();
const slide = (key, value) => {
  const input = document.querySelector(`[data-slider="${key}"] input`);
  input.value = String(value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
"""
