// Characters that no installed font can draw: the backend says which code points the fonts
// cover (here the development server's fake fonts, --font-coverage), and the page draws
// every other cell as its code in a dashed box and says so at the front of the preview.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gridSettled, screenshot, startBrowser, withPanel } from './harness.js';
import { SHEET_RANGES, drawnAsText, hex4, nameOf, namedCodePoints } from './unicode_data.js';

const ARROWS = namedCodePoints(SHEET_RANGES.arrows);
// The fake fonts draw ASCII and the first block of arrows only: the arrows sheet's other
// three ranges (27F0-27FF, 2900-297F, 2B00-2B11) are missing.
const COVERED = [[0x20, 0x7e], [0x2190, 0x21ff]];
const COVERAGE_FLAG = ['--font-coverage', '0020-007E,2190-21FF'];
const covered = (cp) => COVERED.some(([first, last]) => first <= cp && cp <= last);
const NO_FONT = 'no installed font shows it  \u00B7';
const MUTED = 'rgb(139, 139, 150)';
const WHITE = 'rgb(255, 255, 255)';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const withCoverage = (ids, flag = COVERAGE_FLAG) => ({
  serverArgs: flag,
  before: (server) => server.invoke('set_sheets', { ids }),
});

// Each cell as the page draws it: whether it is marked missing, and its text.
const drawnCells = (page) => page.$$eval('#grid .cell', (cells) =>
  cells.map((cell) => ({ missing: cell.classList.contains('missing'), text: cell.textContent })));

// Waits until the page has the backend's answer and has marked the grid with it.
const coverageApplied = (page) => page.waitForFunction(() => state.covered !== null); // eslint-disable-line no-undef

describe('cells that no installed font can draw', () => {
  test('show their code in a dashed box; the others show the character', async () => {
    await withPanel(browser, withCoverage(['arrows']), async (page) => {
      await coverageApplied(page);
      await gridSettled(page);
      const expected = ARROWS.map((cp) => (covered(cp)
        ? { missing: false, text: drawnAsText(cp) }
        : { missing: true, text: hex4(cp) }));
      assert.deepEqual(await drawnCells(page), expected);
      assert.ok(expected.some((cell) => cell.missing) && expected.some((cell) => !cell.missing),
        'the sheet holds both kinds');
      const box = await page.$eval('#grid .cell.missing .code', (code) => {
        const style = getComputedStyle(code);
        return { border: style.borderTopStyle, colour: style.color, borderColour: style.borderTopColor };
      });
      assert.deepEqual(box, { border: 'dashed', colour: MUTED, borderColour: MUTED });
      await page.locator('#grid .cell.missing').first().scrollIntoViewIfNeeded();
      await screenshot(page, 'grid-missing-glyphs');
    });
  });

  test('the preview says that no installed font shows the character', async () => {
    const firstMissing = ARROWS.findIndex((cp) => !covered(cp));
    const cases = [
      { what: 'a covered character', index: 0 },
      { what: 'the last covered one', index: firstMissing - 1 },
      { what: 'the first missing one', index: firstMissing },
      { what: 'the last missing one', index: ARROWS.length - 1 },
    ];
    await withPanel(browser, withCoverage(['arrows']), async (page) => {
      await coverageApplied(page);
      for (const { what, index } of cases) {
        await page.evaluate((i) => select(i), index); // eslint-disable-line no-undef
        const cp = ARROWS[index];
        const shown = covered(cp) ? drawnAsText(cp) : NO_FONT;
        assert.equal(await page.textContent('#preview'), `${shown}  ${nameOf(cp)}  \u00B7  U+${hex4(cp)}`, what);
      }
      // The selected missing cell takes the selection's white like any other.
      const colour = await page.$eval('#grid .cell.sel .code', (code) => getComputedStyle(code).color);
      assert.equal(colour, WHITE);
      await page.hover(`#grid .cell:nth-child(${firstMissing + 2})`);
      assert.ok((await page.textContent('#preview')).startsWith(NO_FONT), 'hovering says it too');
    });
  });

  test('search results and favourites are marked the same way', async () => {
    const options = {
      serverArgs: COVERAGE_FLAG,
      before: (server) => server.invoke('pick', { ch: '\u2900', keep: false }),
    };
    await withPanel(browser, options, async (page) => {
      await coverageApplied(page);
      await page.click('#tabs button:text-is("\u2605 Favourites")');
      assert.deepEqual(await drawnCells(page), [{ missing: true, text: '2900' }]);
      await page.fill('#search', 'leftwards arrow');
      await page.waitForFunction(() => document.querySelector('#grid .cell')?.dataset.tip.startsWith('leftwards arrow'));
      const first = (await drawnCells(page))[0];
      assert.deepEqual(first, { missing: false, text: '\u2190' });
    });
  });

  test('without an answer from the fonts every character is drawn as it comes', async () => {
    await withPanel(browser, withCoverage(['arrows'], []), async (page) => {
      await page.evaluate(() => invoke('font_coverage', {})); // eslint-disable-line no-undef
      await gridSettled(page);
      const cells = await drawnCells(page);
      assert.deepEqual(cells, ARROWS.map((cp) => ({ missing: false, text: drawnAsText(cp) })));
      assert.ok(!(await page.textContent('#preview')).includes('no installed font'));
    });
  });

  test('an answer that comes after the painting marks the painted cells in place', async () => {
    await withPanel(browser, withCoverage(['arrows'], []), async (page) => {
      await gridSettled(page);
      await page.evaluate(() => {
        select(3); // eslint-disable-line no-undef
        applyCoverage([[0x2190, 0x2192]]); // eslint-disable-line no-undef
      });
      const cells = await drawnCells(page);
      assert.deepEqual(cells.slice(0, 5), [
        { missing: false, text: '\u2190' }, { missing: false, text: '\u2191' },
        { missing: false, text: '\u2192' }, { missing: true, text: '2193' },
        { missing: true, text: '2194' },
      ]);
      assert.equal(cells.filter((cell) => cell.missing).length, ARROWS.length - 3);
      const selected = await page.$$eval('#grid .cell', (all) => all.map((c, i) => (c.classList.contains('sel') ? i : -1)).filter((i) => i >= 0));
      assert.deepEqual(selected, [3], 'the selection stays where it was');
      assert.equal(await page.textContent('#preview'), `${NO_FONT}  ${nameOf(0x2193)}  \u00B7  U+2193`);
    });
  });
});

// Defines `drawn(cell)` in the page: whether a cell's text is drawn inside it, and smaller.
const DRAWN = fs.readFileSync(path.join(import.meta.dirname, 'drawn_glyph.js'), 'utf8');

describe('glyphs wider than their cells', () => {
  test('are drawn smaller to fit, and the grid never scrolls sideways', async () => {
    // Favourites can be any text: a long one is wider than any cell, as many cuneiform
    // signs are with a cuneiform font.
    const wide = 'WWWWWWWWWW';
    const options = { before: (server) => server.invoke('pick', { ch: wide, keep: false }) };
    await withPanel(browser, options, async (page) => {
      await page.click('#tabs button:text-is("\u2605 Favourites")');
      await gridSettled(page);
      await page.evaluate(DRAWN);
      const fit = await page.$eval('#grid .cell', (cell) => {
        const grid = document.getElementById('grid');
        return { ...drawn(cell), sideways: grid.scrollWidth > grid.clientWidth, text: cell.textContent }; // eslint-disable-line no-undef
      });
      assert.deepEqual(fit, { inside: true, smaller: true, sideways: false, text: wide });
    });
  });

  test('below the view are drawn smaller once they are scrolled into view', async () => {
    // Cells after the first chunk are laid out only while in view, so each is fitted when it
    // comes into view. Three hundred wide texts fill more than one chunk.
    const wide = Array.from({ length: 300 }, (_, i) => ({ c: `WWWWWWWWWW${i}`, n: `wide ${i}`, u: 0x57 }));
    await withPanel(browser, withCoverage(['arrows'], []), async (page) => {
      await gridSettled(page);
      await page.evaluate(DRAWN);
      await page.evaluate((entries) => {
        state.shown = entries; // eslint-disable-line no-undef
        renderGrid(); // eslint-disable-line no-undef
      }, wide);
      await gridSettled(page);
      // In this order: the last cell is the first to be scrolled to, from the top.
      const cases = [
        { what: 'the first cell, in view from the start', index: 0, inView: true },
        { what: 'the last cell, far below the view at first', index: wide.length - 1, inView: false },
        { what: 'the first cell of the second chunk', index: 250 },
        { what: 'the last cell of the first chunk', index: 249 },
      ];
      for (const { what, index, inView } of cases) {
        const fit = await page.evaluate(async (i) => {
          const grid = document.getElementById('grid');
          const cell = grid.children[i];
          const view = grid.getBoundingClientRect();
          const wasInView = cell.getBoundingClientRect().top < view.bottom;
          cell.scrollIntoView({ block: 'nearest' });
          for (let frame = 0; frame < 3; frame += 1) {
            await new Promise((resolve) => requestAnimationFrame(resolve));
          }
          return {
            text: cell.textContent,
            wasInView,
            ...drawn(cell), // eslint-disable-line no-undef
            sideways: grid.scrollWidth > grid.clientWidth,
          };
        }, index);
        assert.deepEqual(fit, {
          text: wide[index].c, wasInView: inView ?? fit.wasInView, inside: true, smaller: true, sideways: false,
        }, what);
      }
    });
  });

  test('glyphs that fit keep the cells\' size', async () => {
    await withPanel(browser, withCoverage(['arrows'], []), async (page) => {
      await gridSettled(page);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      await page.evaluate(DRAWN);
      const cells = await page.$$eval('#grid .cell', (all) => all.map((c) => ({
        size: getComputedStyle(c).fontSize, ...drawn(c), // eslint-disable-line no-undef
      })));
      assert.deepEqual([...new Set(cells.map((c) => c.size))], ['19px']);
      assert.deepEqual(cells.filter((c) => c.smaller || !c.inside), [], 'no glyph is drawn smaller');
    });
  });
});
