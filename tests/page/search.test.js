// Search as you type: the pause before asking, blank queries, late answers and Tab.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  activeTab, cellTexts, gridSettled, screenshot, startBrowser, withPanel,
} from './harness.js';
import { SHEET_RANGES, namedCodePoints } from './unicode_data.js';

const ARROWS = namedCodePoints(SHEET_RANGES.arrows);

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Records the queries the page sends to "search".
function watchSearches(page) {
  const queries = [];
  page.on('request', (r) => { if (r.url().endsWith('/invoke/search')) queries.push(r.postDataJSON().query); });
  return queries;
}

const shownNames = (page) => page.$$eval('#grid .cell', (cells) => cells.map((c) => c.title.split('  U+')[0]));

describe('searching', () => {
  test('asks once per pause in typing and shows the answer', async () => {
    await withPanel(browser, {}, async (page) => {
      const queries = watchSearches(page);
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await page.keyboard.type('arrow', { delay: 10 }); // every keystroke within 60 ms of the last
      await answered;
      await gridSettled(page);
      assert.deepEqual(queries, ['arrow']);
      const names = await shownNames(page);
      assert.ok(names.length > 0 && names.length <= 500, `${names.length} results`);
      assert.ok(names.every((n) => n.includes('arrow')), 'every result is named with the word');
      assert.equal(await activeTab(page), 'Arrows', 'the tab stays');
      await screenshot(page, 'search-results');
    });
  });

  test('passes the query as typed, spaces and capitals included', async () => {
    await withPanel(browser, {}, async (page) => {
      const queries = watchSearches(page);
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await page.fill('#search', ' Greek Alpha ');
      await answered;
      assert.deepEqual(queries, [' Greek Alpha ']);
    });
  });

  test('a query of spaces shows the current sheet without asking the backend', async () => {
    await withPanel(browser, {}, async (page) => {
      const queries = watchSearches(page);
      await page.fill('#search', 'arrow');
      await page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await page.fill('#search', '   ');
      await pause(200);
      await gridSettled(page);
      assert.deepEqual(queries, ['arrow']);
      assert.deepEqual((await cellTexts(page)).map((c) => c.codePointAt(0)), ARROWS);
    });
  });

  test('with an empty sheet a query of spaces says "No matches"', async () => {
    await withPanel(browser, { before: (server) => server.invoke('set_sheets', { ids: [] }) }, async (page) => {
      assert.equal(await page.textContent('#grid .empty'), 'Nothing here yet');
      await page.fill('#search', '  ');
      await page.waitForFunction(() => document.querySelector('#grid .empty')?.textContent === 'No matches');
    });
  });

  test('a query that matches nothing says "No matches"', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.fill('#search', 'qqqzzzxxx');
      await page.waitForFunction(() => document.querySelector('#grid .empty')?.textContent === 'No matches');
      assert.equal(await page.textContent('#preview'), '\u2014');
    });
  });

  test('an answer that arrives after the query was deleted is dropped', async () => {
    await withPanel(browser, {}, async (page) => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      let delivered;
      const done = new Promise((resolve) => { delivered = resolve; });
      await page.route('**/invoke/search', async (route) => {
        const response = await route.fetch();
        await held;
        await route.fulfill({ response });
        delivered();
      });
      const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/search'));
      await page.fill('#search', 'arrow');
      await sent;
      await page.fill('#search', '');
      await pause(120); // the empty query's own run shows the sheet
      release();
      await done;
      await gridSettled(page);
      assert.deepEqual((await cellTexts(page)).map((c) => c.codePointAt(0)), ARROWS);
    });
  });

  test('Tab while results are shown empties the search box and shows the next sheet', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.fill('#search', 'arrow');
      await page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await gridSettled(page);
      await page.keyboard.press('Tab');
      assert.equal(await page.inputValue('#search'), '');
      assert.equal(await activeTab(page), 'Math');
      assert.equal((await cellTexts(page))[0], '\u00B1');
    });
  });

  test('Enter picks the first result', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.fill('#search', 'cyclone');
      await page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await gridSettled(page);
      const picked = page.waitForRequest((r) => r.url().endsWith('/invoke/pick'));
      await page.keyboard.press('Enter');
      assert.deepEqual((await picked).postDataJSON(), { ch: (await cellTexts(page))[0], keep: false });
    });
  });
});
