// Measures, never asserts: how the panel paints a large sheet and a search answer in
// headless Chromium. Run: node tests/page/measure_paint.js (CHARVEX_DEV as for the tests).
//
// Figures: cells in the grid right after a tab switch and at the first frame, the time to
// the first frame and to the last chunk, and the long tasks (> 50 ms) seen meanwhile; for a
// search, the time from the answer's arrival to its cells in the grid, and whether they are
// there by the next frame.
import { openPage, startBrowser, startServer } from './harness.js';

const SYNTHETIC_CELLS = 4500;

// In the page: switch to tab `index` and follow the painting frame by frame.
function followTabSwitch(index) {
  return new Promise((resolve) => {
    const grid = document.getElementById('grid');
    const longTasks = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(Math.round(entry.duration));
    });
    observer.observe({ type: 'longtask' });
    const start = performance.now();
    document.querySelectorAll('#tabs button')[index].click();
    const atOnce = grid.children.length;
    const clickMs = performance.now() - start;
    let firstFrame = null;
    let frames = 0;
    let last = -1;
    const step = () => {
      frames += 1;
      const count = grid.children.length;
      if (firstFrame === null) firstFrame = { count, ms: performance.now() - start };
      if (count === last) {
        observer.disconnect();
        resolve({ atOnce, clickMs, firstFrame, total: count, frames, filledMs: performance.now() - start, longTasks });
        return;
      }
      last = count;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

// In the page: add a sheet of `count` ideographs as the last tab, as if the backend sent it.
function addSyntheticSheet(count) {
  const chars = [];
  for (let i = 0; i < count; i += 1) {
    const u = 0x4e00 + i;
    chars.push({ c: String.fromCodePoint(u), n: `cjk unified ideograph-${u.toString(16)}`, u, k: false });
  }
  state.sheets.push({ id: 'synthetic', label: 'Synthetic', chars }); // eslint-disable-line no-undef
  renderTabs(); // eslint-disable-line no-undef
  return state.sheets.length - 1; // eslint-disable-line no-undef
}

// In the page: type a query and time the answer's way from the bridge into the grid.
function followSearch(query) {
  return new Promise((resolve) => {
    const grid = document.getElementById('grid');
    const bridge = window.charvex;
    const original = bridge.invoke;
    bridge.invoke = (name, args) => {
      const answer = original.call(bridge, name, args);
      if (name !== 'search') return answer;
      return answer.then((value) => {
        const arrived = performance.now();
        queueMicrotask(() => {}); // the page's own continuation runs after this one
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const inGridMs = performance.now() - arrived;
          requestAnimationFrame(() => {
            bridge.invoke = original;
            resolve({ results: value.length, inGridMs, cellsAtNextFrame: grid.querySelectorAll('.cell').length });
          });
        });
        observer.observe(grid, { childList: true });
        return value;
      });
    };
    const search = document.getElementById('search');
    search.value = query;
    search.dispatchEvent(new Event('input'));
  });
}

const server = await startServer();
const browser = await startBrowser();
try {
  await server.invoke('set_sheets', { ids: ['arrows', 'cuneiform', 'egyptian'] });
  const page = await openPage(browser, server);
  const report = (what, figures) => console.log(`${what}: ${JSON.stringify(figures)}`);
  for (const [what, index] of [['cuneiform', 2], ['egyptian', 3]]) {
    await page.click('#tabs button:nth-child(2)');
    report(what, await page.evaluate(followTabSwitch, index));
  }
  const synthetic = await page.evaluate(addSyntheticSheet, SYNTHETIC_CELLS);
  await page.click('#tabs button:nth-child(2)');
  report(`synthetic ${SYNTHETIC_CELLS}`, await page.evaluate(followTabSwitch, synthetic));
  await page.click('#tabs button:nth-child(2)');
  await page.evaluate(followSearch, 'warm');
  for (const query of ['arrow', 'letter', 'hieroglyph']) {
    report(`search "${query}"`, await page.evaluate(followSearch, query));
  }
} finally {
  await browser.close();
  await server.stop();
}
