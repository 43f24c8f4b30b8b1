// Tabs: the first start, the favourites tab, clicks and Tab / Shift+Tab.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  activeTab, cellTexts, gridSettled, screenshot, startBrowser, tabLabels, waitForRecord, withPanel,
} from './harness.js';
import { DEFAULT_LABELS } from './unicode_data.js';

const FAVOURITES = '\u2605 Favourites';
const LAST = DEFAULT_LABELS.at(-1);

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

describe('the first start', () => {
  test('lands on the first enabled sheet, with the empty favourites tab first', async () => {
    await withPanel(browser, {}, async (page) => {
      assert.deepEqual(await tabLabels(page), [FAVOURITES, ...DEFAULT_LABELS]);
      assert.equal(await activeTab(page), 'Arrows');
      assert.equal((await cellTexts(page))[0], '\u2190');
      assert.equal(await page.textContent('#preview'), '\u2190  leftwards arrow  \u00B7  U+2190');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      await gridSettled(page);
      await screenshot(page, 'sheet');
    });
  });

  test('with no sheet enabled and no favourites says "Nothing here yet"', async () => {
    await withPanel(browser, { before: (server) => server.invoke('set_sheets', { ids: [] }) },
      async (page) => {
        assert.deepEqual(await tabLabels(page), [FAVOURITES]);
        assert.equal(await page.textContent('#grid .empty'), 'Nothing here yet');
        assert.equal(await page.textContent('#preview'), '\u2014');
      });
  });
});

describe('switching tabs', () => {
  // start: the tab clicked first; keys: then pressed; expected: the active tab's label.
  const cases = [
    { what: 'a click on a tab shows that sheet', start: 'Math', keys: [], expected: 'Math' },
    { what: 'Tab goes to the next tab', start: 'Arrows', keys: ['Tab'], expected: 'Math' },
    { what: 'Shift+Tab goes to the previous tab', start: 'Math', keys: ['Shift+Tab'], expected: 'Arrows' },
    { what: 'Tab on the last tab wraps to the favourites', start: LAST, keys: ['Tab'], expected: FAVOURITES },
    { what: 'Shift+Tab on the favourites wraps to the last tab', start: FAVOURITES, keys: ['Shift+Tab'], expected: LAST },
    { what: 'Tab twice from the last tab reaches the first sheet', start: LAST, keys: ['Tab', 'Tab'], expected: 'Arrows' },
  ];
  test('moves the active tab, one case after another', async () => {
    await withPanel(browser, {}, async (page) => {
      for (const { what, start, keys, expected } of cases) {
        await page.click(`#tabs button:text-is("${start}")`);
        await page.focus('#search');
        for (const key of keys) await page.keyboard.press(key);
        assert.equal(await activeTab(page), expected, what);
        const activeIndex = await page.$$eval('#tabs button', (b) => b.findIndex((x) => x.classList.contains('active')));
        assert.equal((await tabLabels(page))[activeIndex], expected, what);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'search',
          `${what}: Tab does not move the focus`);
      }
    });
  });

  // WebKitGTK hands the page some keys without a key name: Shift+Tab, which X delivers as
  // ISO_Left_Tab, arrives as key "Unidentified" with code "Tab" (seen in the real panel).
  // Such presses are made here as WebKitGTK makes them. prevented: whether the page took
  // the key from its default (moving the focus, typing).
  const unnamed = [
    { what: 'WebKitGTK\'s Shift+Tab goes to the previous tab', init: { key: 'Unidentified', code: 'Tab', shiftKey: true }, expected: 'Arrows', prevented: true },
    { what: 'WebKitGTK\'s Tab without Shift goes to the next tab', init: { key: 'Unidentified', code: 'Tab' }, expected: 'Punctuation', prevented: true },
    { what: 'an unnamed letter key is left to its default', init: { key: 'Unidentified', code: 'KeyQ' }, expected: 'Math', prevented: false },
  ];
  for (const { what, init, expected, prevented } of unnamed) {
    test(what, async () => {
      await withPanel(browser, {}, async (page) => {
        await page.click('#tabs button:text-is("Math")');
        await page.focus('#search');
        const defaultPrevented = await page.evaluate((eventInit) => {
          const event = new KeyboardEvent('keydown', { ...eventInit, bubbles: true, cancelable: true });
          document.getElementById('search').dispatchEvent(event);
          return event.defaultPrevented;
        }, init);
        assert.equal(await activeTab(page), expected, what);
        assert.equal(defaultPrevented, prevented, what);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'search', what);
      });
    });
  }

  test('only the active tab carries the class "active"', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#tabs button:text-is("Greek")');
      const classes = await page.$$eval('#tabs button', (b) => b.map((x) => x.className));
      assert.deepEqual(classes.filter((c) => c !== ''), ['active']);
      assert.equal((await cellTexts(page))[0], '\u0370');
    });
  });
});

describe('favourites', () => {
  test('a pick is in the favourites, and the next opening of the panel shows them first', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#tabs button:text-is("Math")');
      await gridSettled(page);
      await page.keyboard.press('ArrowRight');
      const picked = (await cellTexts(page))[1];
      await page.keyboard.press('Enter');
      await waitForRecord(server, `type ${picked}`);
      await server.openPanel();
      await page.waitForFunction(() => document.querySelector('#tabs button.active')?.textContent.startsWith('\u2605'));
      assert.deepEqual(await cellTexts(page), [picked]);
      assert.equal((await tabLabels(page))[0], FAVOURITES);
    });
  });
});
