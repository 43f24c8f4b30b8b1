// What opens over the panel: the pointer's tooltips, a cell's menu and the "Insert by" list.
// Each is the page's own, so that each goes away when it should and is drawn in the
// panel's colours, in every webview alike.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { gridSettled, screenshot, startBrowser, withPanel } from './harness.js';

const TIP_DELAY_MS = 500; // the desktop's usual rest before a tooltip
const BG_RAISED = 'rgb(30, 30, 36)'; // --bg-raised, #1e1e24
const TEXT = 'rgb(232, 232, 236)'; // --text, #e8e8ec
const ACCENT = 'rgb(99, 102, 241)'; // --accent, #6366f1

let browser;
before(async () => {
  browser = await startBrowser();
  await browser.context.clock.install();
});
after(async () => { await browser.close(); });

// A panel whose timers run only when the test says so, once the grid is painted.
async function withStillClock(body, options = {}) {
  await withPanel(browser, options, async (page, server) => {
    await gridSettled(page);
    // Ahead of the page's time by more than a round trip to it: the clock flows meanwhile.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
    try {
      await body(page, server);
    } finally {
      await page.clock.resume();
    }
  });
}

const tipShown = (page) => page.$eval('#tooltip', (tip) => !tip.hidden);
const boxOf = (page, selector) => page.$eval(selector, (el) => el.getBoundingClientRect().toJSON());
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0
  && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0;
const inside = (a, frame) => a.left >= frame.left && a.right <= frame.right && a.top >= frame.top && a.bottom <= frame.bottom;

describe('tooltips', () => {
  test('a cell\'s tooltip shows after a rest and gives way to the cell\'s menu', async () => {
    await withStillClock(async (page) => {
      const cell = await boxOf(page, '#grid .cell:nth-child(3)');
      const at = { x: cell.left + cell.width / 2, y: cell.top + cell.height / 2 };
      await page.mouse.move(at.x, at.y);
      await page.clock.runFor(TIP_DELAY_MS - 1);
      assert.equal(await tipShown(page), false, 'not before the rest');
      await page.clock.runFor(1);
      assert.equal(await tipShown(page), true, 'after the rest');
      assert.equal(await page.textContent('#tooltip'), 'rightwards arrow  U+2192');
      assert.equal(overlap(await boxOf(page, '#tooltip'), cell), false, 'the tooltip leaves its cell free');

      await page.mouse.click(at.x, at.y, { button: 'right' });
      await page.waitForSelector('#cell-menu:not([hidden])');
      // Moving inside the cell, and waiting, brings no tooltip back over the menu.
      await page.mouse.move(at.x + 3, at.y + 3);
      await page.clock.runFor(3 * TIP_DELAY_MS);
      assert.equal(await tipShown(page), false, 'no tooltip while the menu is open');
      const menu = await boxOf(page, '#cell-menu button[data-action="insert"]');
      const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.dataset.action,
        { x: menu.left + menu.width / 2, y: menu.top + menu.height / 2 });
      assert.equal(hit, 'insert', 'the menu\'s first item is the top thing where it is drawn');
      await screenshot(page, 'cell-menu-without-tooltip');
    });
  });

  test('the settings button\'s tooltip goes with its click, and the tab strip stays clear', async () => {
    await withStillClock(async (page) => {
      await page.hover('#settings-toggle');
      await page.clock.runFor(TIP_DELAY_MS);
      assert.equal(await page.textContent('#tooltip'), 'Settings');
      assert.equal(await tipShown(page), true);
      await page.click('#settings-toggle');
      assert.equal(await page.isVisible('#settings'), true);
      await page.clock.runFor(3 * TIP_DELAY_MS);
      assert.equal(await tipShown(page), false, 'gone after the click');
      await page.click('#settings-toggle');
      await page.clock.runFor(3 * TIP_DELAY_MS);
      assert.equal(await tipShown(page), false, 'and after the second click');
      const tabs = await boxOf(page, '#tabs');
      const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('#tabs') !== null,
        { x: tabs.right - 20, y: tabs.top + tabs.height / 2 });
      assert.ok(hit, 'the tab strip under the button is uncovered');
    });
  });

  // where: the cell the pointer rests on, as a function of the cells in view.
  const cases = [
    { what: 'the first cell', where: (cells) => 0 },
    { what: 'the last cell of the first row, at the panel\'s right edge', where: (cells, cols) => cols - 1 },
    { what: 'a cell of the last row in view, above the footer', where: (cells, cols, rows) => (rows - 1) * cols },
  ];
  for (const { what, where } of cases) {
    test(`a tooltip stays inside the panel and off its cell: ${what}`, async () => {
      await withStillClock(async (page) => {
        const layout = await page.evaluate(() => {
          const grid = document.getElementById('grid').getBoundingClientRect();
          const cells = [...document.querySelectorAll('#grid .cell')].map((c) => c.getBoundingClientRect().toJSON());
          const cols = cells.filter((c) => c.top === cells[0].top).length;
          const rows = cells.filter((c, i) => i % cols === 0 && c.bottom <= grid.bottom).length;
          return { cells, cols, rows };
        });
        const cell = layout.cells[where(layout.cells, layout.cols, layout.rows)];
        await page.mouse.move(cell.left + cell.width / 2, cell.top + cell.height / 2);
        await page.clock.runFor(TIP_DELAY_MS);
        assert.equal(await tipShown(page), true, what);
        const tip = await boxOf(page, '#tooltip');
        assert.ok(inside(tip, await boxOf(page, '#panel')), `${what}: ${JSON.stringify(tip)}`);
        assert.equal(overlap(tip, cell), false, `${what}: ${JSON.stringify(tip)} over ${JSON.stringify(cell)}`);
      });
    });
  }

  test('the pin button\'s tooltip is its accessible description', async () => {
    await withStillClock(async (page) => {
      await page.hover('#pin');
      await page.clock.runFor(TIP_DELAY_MS);
      const description = await page.$eval('#pin', (pin) => document.getElementById(pin.getAttribute('aria-describedby')).textContent);
      assert.equal(await page.textContent('#tooltip'), description);
      assert.match(description, /^Stay open after inserting/);
      // A key takes it away, as a press does.
      await page.keyboard.press('ArrowRight');
      assert.equal(await tipShown(page), false);
    });
  });
});

describe('the "Insert by" list', () => {
  const listShown = (page) => page.$eval('#insert-mode-list', (list) => !list.hidden);
  const stored = async (server) => (await server.invoke('boot')).settings.insert_mode;
  const saves = (page) => {
    const sent = [];
    page.on('request', (r) => { if (r.url().endsWith('/invoke/save_settings')) sent.push(r.postDataJSON().settings); });
    return sent;
  };

  test('opens under its button in the panel\'s colours, not as the engine\'s menu', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#settings-toggle');
      assert.equal(await page.$('#settings select'), null, 'a <select> would open the engine\'s own menu');
      await page.click('#insert-mode');
      assert.equal(await listShown(page), true);
      const colours = await page.evaluate(() => {
        const list = document.getElementById('insert-mode-list');
        const [chosen, other] = list.children;
        const style = (el) => getComputedStyle(el);
        return {
          list: style(list).backgroundColor,
          chosen: [style(chosen).color, style(chosen).backgroundColor],
          other: style(other).color,
        };
      });
      assert.deepEqual(colours, { list: BG_RAISED, chosen: ['rgb(255, 255, 255)', ACCENT], other: TEXT });
      const button = await boxOf(page, '#insert-mode');
      const list = await boxOf(page, '#insert-mode-list');
      assert.ok(list.top >= button.bottom && Math.abs(list.left - button.left) < 1, `${JSON.stringify(list)} under ${JSON.stringify(button)}`);
      assert.ok(inside(list, await boxOf(page, '#panel')), 'inside the panel');
      await screenshot(page, 'insert-by-open');
      assert.equal(await page.getByRole('combobox', { name: 'Insert by', expanded: true }).count(), 1);
      assert.equal(await page.getByRole('listbox', { name: 'Insert by' }).count(), 1);
      assert.equal(await page.getByRole('option', { name: 'Typing (default)', selected: true }).count(), 1);
      assert.equal(await page.getByRole('option', { name: 'Clipboard paste', selected: false }).count(), 1);
    });
  });

  // keys: pressed with the focus on the list's button; chosen: the stored mode afterwards;
  // saved: whether "save_settings" was asked.
  const cases = [
    { what: 'ArrowDown opens it, ArrowDown and Enter choose the next', keys: ['ArrowDown', 'ArrowDown', 'Enter'], chosen: 'paste', saved: true },
    { what: 'Enter opens it, End and Space choose the last', keys: ['Enter', 'End', 'Space'], chosen: 'paste', saved: true },
    { what: 'Space opens it, Home and Enter keep the first', keys: ['Space', 'Home', 'Enter'], chosen: 'type', saved: false },
    { what: 'a move past the end stops at the last', keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'], chosen: 'paste', saved: true },
    { what: 'a move back up keeps the first', keys: ['ArrowDown', 'ArrowDown', 'ArrowUp', 'Enter'], chosen: 'type', saved: false },
    { what: 'Escape closes it unchanged and the settings stay open', keys: ['ArrowDown', 'ArrowDown', 'Escape'], chosen: 'type', saved: false },
  ];
  for (const { what, keys, chosen, saved } of cases) {
    test(`by the keyboard: ${what}`, async () => {
      await withPanel(browser, {}, async (page, server) => {
        const sent = saves(page);
        await page.click('#settings-toggle');
        await page.focus('#insert-mode');
        await page.keyboard.press(keys[0]);
        assert.equal(await listShown(page), true, `${what}: opened`);
        assert.equal(await page.getAttribute('#insert-mode', 'aria-activedescendant'), 'insert-mode-type',
          `${what}: the keys start on the chosen way`);
        for (const key of keys.slice(1)) await page.keyboard.press(key);
        if (saved) await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Saved');
        assert.equal(await listShown(page), false, `${what}: closed`);
        assert.equal(await page.isVisible('#settings'), true, `${what}: the settings stay open`);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'insert-mode', `${what}: the focus stays`);
        assert.equal(await page.getAttribute('#insert-mode', 'aria-expanded'), 'false');
        assert.equal(await page.$eval('#insert-mode', (b) => b.value), chosen, what);
        assert.equal(await stored(server), chosen, what);
        assert.equal(sent.length, saved ? 1 : 0, `${what}: ${JSON.stringify(sent)}`);
      });
    });
  }

  test('a press outside closes it unchanged, and a click on an option chooses it', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#settings-toggle');
      await page.click('#insert-mode');
      await page.mouse.click(300, 420);
      assert.equal(await listShown(page), false);
      assert.equal(await stored(server), 'type');
      await page.click('#insert-mode');
      await page.click('#insert-mode-paste');
      await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Saved');
      assert.equal(await listShown(page), false);
      assert.deepEqual(await page.$eval('#insert-mode', (b) => [b.value, b.textContent]), ['paste', 'Clipboard paste']);
      assert.equal(await stored(server), 'paste');
    });
  });
});
