// The grid: painting in chunks, keyboard navigation, the tooltip and preview texts and
// combining marks.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  cellTexts, gridCount, gridSettled, selectedIndex, startBrowser, waitForRecord, withPanel,
} from './harness.js';
import { SHEET_RANGES, drawnAsText, hex4, nameOf, namedCodePoints } from './unicode_data.js';

const ARROWS = namedCodePoints(SHEET_RANGES.arrows);
const EGYPTIAN = namedCodePoints(SHEET_RANGES.egyptian);

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const withSheets = (ids) => ({ before: (server) => server.invoke('set_sheets', { ids }) });

describe('painting a large sheet', () => {
  test('shows the first 250 cells at once and the next 250 on the next frame', async () => {
    await withPanel(browser, withSheets(['arrows', 'egyptian']), async (page) => {
      // The frame after the click paints the first chunk alone; the one after it, the next.
      const counts = await page.evaluate(() => new Promise((resolve) => {
        const grid = document.getElementById('grid');
        document.querySelectorAll('#tabs button')[2].click();
        const atOnce = grid.children.length;
        requestAnimationFrame(() => {
          const firstFrame = grid.children.length;
          requestAnimationFrame(() => resolve({ atOnce, firstFrame, nextFrame: grid.children.length }));
        });
      }));
      assert.deepEqual(counts, { atOnce: 250, firstFrame: 250, nextFrame: 500 });
      await gridSettled(page);
      const cells = await cellTexts(page);
      assert.equal(cells.length, EGYPTIAN.length);
      assert.deepEqual(cells.map((c) => c.codePointAt(0)), EGYPTIAN);
    });
  });

  test('a superseded painting stops: only the newer sheet ends up in the grid', async () => {
    await withPanel(browser, withSheets(['arrows', 'egyptian']), async (page) => {
      await page.evaluate(() => {
        const tabs = document.querySelectorAll('#tabs button');
        tabs[2].click(); // the hieroglyphs start painting...
        tabs[1].click(); // ...and the arrows take over before their second chunk
      });
      await gridSettled(page);
      const cells = await cellTexts(page);
      assert.deepEqual(cells.map((c) => c.codePointAt(0)), ARROWS);
    });
  });
});

describe('keyboard navigation', () => {
  // cols and n are the grid's laid-out columns and the arrows sheet's length.
  const cases = [
    { what: 'ArrowRight moves one cell on', start: 0, key: 'ArrowRight', expected: () => 1 },
    { what: 'ArrowLeft on the first cell stays there', start: 0, key: 'ArrowLeft', expected: () => 0 },
    { what: 'ArrowDown moves one row down', start: 2, key: 'ArrowDown', expected: (cols) => 2 + cols },
    { what: 'ArrowUp on the first row selects the first cell', start: 3, key: 'ArrowUp', expected: () => 0 },
    { what: 'ArrowUp moves one row up', start: 40, key: 'ArrowUp', expected: (cols) => 40 - cols },
    { what: 'PageDown moves five rows', start: 1, key: 'PageDown', expected: (cols) => 1 + 5 * cols },
    { what: 'PageUp moves five rows back', start: 100, key: 'PageUp', expected: (cols) => 100 - 5 * cols },
    { what: 'End selects the last cell', start: 0, key: 'End', expected: (cols, n) => n - 1 },
    { what: 'Home selects the first cell', start: 200, key: 'Home', expected: () => 0 },
    { what: 'ArrowDown on the last row selects the last cell', start: ARROWS.length - 3, key: 'ArrowDown', expected: (cols, n) => n - 1 },
    { what: 'PageDown near the end stops at the last cell', start: ARROWS.length - 20, key: 'PageDown', expected: (cols, n) => n - 1 },
    { what: 'ArrowRight on the last cell stays there', start: ARROWS.length - 1, key: 'ArrowRight', expected: (cols, n) => n - 1 },
  ];

  test('moves the selection by the grid\'s real column count, clamped at both ends', async () => {
    await withPanel(browser, {}, async (page) => {
      await gridSettled(page);
      // Columns as laid out: the cells that share the first cell's row.
      const cols = await page.$$eval('#grid .cell', (cells) => cells.filter((c) => c.offsetTop === cells[0].offsetTop).length);
      assert.ok(cols > 1, `a 620 px panel lays out several columns, got ${cols}`);
      for (const { what, start, key, expected } of cases) {
        await page.evaluate((index) => select(index), start); // eslint-disable-line no-undef
        await page.keyboard.press(key);
        const want = expected(cols, ARROWS.length);
        assert.equal(await selectedIndex(page), want, what);
        const cp = ARROWS[want];
        assert.equal(await page.textContent('#preview'),
          `${drawnAsText(cp)}  ${nameOf(cp)}  \u00B7  U+${hex4(cp)}`, what);
        const visible = await page.$eval('#grid', (grid) => {
          const cell = grid.querySelector('.sel').getBoundingClientRect();
          const box = grid.getBoundingClientRect();
          return cell.top >= box.top && cell.bottom <= box.bottom;
        });
        assert.ok(visible, `${what}: the selected cell is scrolled into view`);
      }
      assert.equal(await page.$eval('#search', (s) => s.selectionStart), 0, 'the caret did not move');
    });
  });

  test('a narrower panel lays out fewer columns and ArrowDown follows it', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.setViewportSize({ width: 300, height: 460 });
      await gridSettled(page);
      const cols = await page.$$eval('#grid .cell', (cells) => cells.filter((c) => c.offsetTop === cells[0].offsetTop).length);
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowDown');
      assert.equal(await selectedIndex(page), cols);
      const height = await page.$eval('#grid .cell', (c) => c.getBoundingClientRect().height);
      assert.equal(height, 40);
    });
  });
});

describe('texts of a cell', () => {
  // Code points below U+1000 get leading zeros; longer ones keep all their digits.
  const cases = [
    { what: 'a code point below U+1000 shows four digits', tab: 'Math', cp: 0x00b1, tooltip: 'plus-minus sign  U+00B1' },
    { what: 'a four-digit code point', tab: 'Arrows', cp: 0x2190, tooltip: 'leftwards arrow  U+2190' },
    { what: 'a five-digit code point', tab: 'Emoji', cp: 0x1f300, tooltip: 'cyclone  U+1F300' },
  ];
  test('the tooltip and the preview show the name and the hex form', async () => {
    await withPanel(browser, {}, async (page) => {
      for (const { what, tab, cp, tooltip } of cases) {
        await page.click(`#tabs button:text-is("${tab}")`);
        const cell = page.locator('#grid .cell').first();
        await cell.hover();
        await page.waitForFunction(() => !document.getElementById('tooltip').hidden);
        assert.equal(await page.textContent('#tooltip'), tooltip, what);
        assert.equal(await page.textContent('#preview'),
          `${drawnAsText(cp)}  ${tooltip.replace('  U+', '  \u00B7  U+')}`, what);
      }
    });
  });

  test('hovering a cell shows it in the preview without moving the selection', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.hover('#grid .cell:nth-child(3)');
      assert.equal(await page.textContent('#preview'), '\u2192  rightwards arrow  \u00B7  U+2192');
      assert.equal(await selectedIndex(page), 0);
    });
  });

  test('a combining mark is shown on a dotted circle and only the mark is inserted', async () => {
    await withPanel(browser, withSheets(['diacritics']), async (page, server) => {
      const first = await page.locator('#grid .cell').first();
      assert.equal(await first.textContent(), '\u25CC\u0300');
      assert.equal(await page.textContent('#preview'), '\u25CC\u0300  combining grave accent  \u00B7  U+0300');
      await page.keyboard.press('Enter');
      const log = await waitForRecord(server, 'type \u0300');
      assert.ok(!log.some((line) => line.includes('\u25CC')), 'the dotted circle is never inserted');
    });
  });
});
