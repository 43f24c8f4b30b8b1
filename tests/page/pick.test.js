// Picking by Enter and by click, pin mode, Escape and the reset on "panel-opened".
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  activeTab, cellTexts, gridSettled, screenshot, startBrowser, waitForRecord, withPanel,
} from './harness.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// Lets a kept pick's show-again reach the record before the test looks for it.
const settle = () => new Promise((resolve) => setTimeout(resolve, 150));

function linesAfter(log, line) {
  return log.slice(log.indexOf(line) + 1);
}

describe('picking', () => {
  // act: how the third arrow (→) is picked; keep: whether the panel comes back after it.
  const cases = [
    { what: 'Enter picks the selected entry and lets the panel go', act: (p) => p.keyboard.press('Enter'), keep: false },
    { what: 'Shift+Enter picks and keeps the panel up', act: (p) => p.keyboard.press('Shift+Enter'), keep: true },
    { what: 'a click picks without keeping', act: (p) => p.click('#grid .cell:nth-child(3)'), keep: false },
    { what: 'Shift+click picks with keep', act: (p) => p.click('#grid .cell:nth-child(3)', { modifiers: ['Shift'] }), keep: true },
    { what: 'Ctrl+click picks with keep', act: (p) => p.click('#grid .cell:nth-child(3)', { modifiers: ['Control'] }), keep: true },
  ];
  for (const { what, act, keep } of cases) {
    test(what, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await gridSettled(page);
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowRight');
        const requests = [];
        page.on('request', (r) => { if (r.url().endsWith('/invoke/pick')) requests.push(r.postDataJSON()); });
        const from = (await server.recorded()).length;
        await act(page);
        const log = await waitForRecord(server, 'type \u2192', from);
        await settle();
        const after = (await server.recorded()).slice(from);
        assert.ok(log.indexOf('hide') >= 0 && log.indexOf('hide') < log.indexOf('type \u2192'),
          `${what}: the panel is hidden before the insertion: ${JSON.stringify(log)}`);
        assert.equal(linesAfter(after, 'type \u2192').includes('show'), keep, `${what}: ${JSON.stringify(after)}`);
        assert.deepEqual(requests, [{ ch: '\u2192', keep }], what);
      });
    });
  }

  test('Enter with an empty grid does nothing', async () => {
    await withPanel(browser, { before: (server) => server.invoke('set_sheets', { ids: [] }) }, async (page, server) => {
      const sent = [];
      page.on('request', (r) => { if (r.url().includes('/invoke/pick')) sent.push(r.url()); });
      await page.keyboard.press('Enter');
      await page.keyboard.press('Shift+Enter');
      await settle();
      assert.deepEqual(sent, []);
      assert.ok(!(await server.recorded()).includes('hide'));
    });
  });
});

describe('pin mode', () => {
  test('the pin button switches the class, the placeholder and the backend\'s pin state', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await gridSettled(page);
      let from = (await server.recorded()).length;
      await page.click('#pin');
      assert.equal(await page.getAttribute('#pin', 'class'), 'on');
      assert.equal(await page.getAttribute('#search', 'placeholder'), 'Pinned - click to insert');
      await waitForRecord(server, 'set_focusable false', from);
      await screenshot(page, 'pin-mode');

      from = (await server.recorded()).length;
      await page.click('#grid .cell:nth-child(2)');
      const log = await waitForRecord(server, 'type \u2191', from);
      assert.ok(!log.includes('hide'), `a pinned pick leaves the panel up: ${JSON.stringify(log)}`);

      from = (await server.recorded()).length;
      await page.click('#pin');
      assert.equal(await page.getAttribute('#pin', 'class'), '');
      assert.equal(await page.getAttribute('#search', 'placeholder'), 'Search characters\u2026');
      await waitForRecord(server, 'set_focusable true', from);
    });
  });
});

describe('pin mode on the favourites', () => {
  // Three arrows picked once each: equal counts, so the favourites run in text order.
  const ARROWS = ['\u2190', '\u2191', '\u2192'];
  const pickedOnce = async (server) => {
    for (const ch of ARROWS) await server.invoke('pick', { ch, keep: false });
  };
  const favouriteTexts = async (server) => (await server.invoke('favourites')).map((e) => e.c);
  // Clicks a cell and waits until the page has reloaded its favourites after the pick.
  const clickAndRefresh = async (page, selector) => {
    const refreshed = page.waitForResponse((r) => r.url().endsWith('/invoke/favourites'));
    await page.click(selector);
    await refreshed;
    await gridSettled(page);
  };
  const typedSince = async (server, from) =>
    (await server.recorded()).slice(from).filter((l) => l.startsWith('type ')).map((l) => l.slice(5));

  // clicks: the cells clicked while pinned (an optional tab clicked first); typed: what
  // arrives; pinned: the favourites tab while still pinned; stored: the backend's
  // favourites, ordered by the counts (worked out by hand: count first, then text);
  // unpinned: the favourites tab after pin mode ends.
  const cases = [
    {
      what: 'three clicks on one favourite insert it three times, and the order holds until unpinned',
      clicks: [[null, 3], [null, 3], [null, 3]],
      typed: ['\u2192', '\u2192', '\u2192'],
      pinned: ARROWS,
      stored: ['\u2192', '\u2190', '\u2191'],
    },
    {
      what: 'clicks on two favourites keep both in place',
      clicks: [[null, 2], [null, 3], [null, 2]],
      typed: ['\u2191', '\u2192', '\u2191'],
      pinned: ARROWS,
      stored: ['\u2191', '\u2192', '\u2190'],
    },
    {
      what: 'a character picked from a sheet while pinned joins the favourites after them',
      clicks: [['Math', 1], ['\u2605 Favourites', 3]],
      typed: ['\u00B1', '\u2192'],
      pinned: [...ARROWS, '\u00B1'],
      stored: ['\u2192', '\u00B1', '\u2190', '\u2191'],
    },
  ];
  for (const { what, clicks, typed, pinned, stored } of cases) {
    test(what, async () => {
      await withPanel(browser, { before: pickedOnce }, async (page, server) => {
        await gridSettled(page);
        assert.deepEqual(await cellTexts(page), ARROWS, 'the favourites before pin mode');
        const from = (await server.recorded()).length;
        await page.click('#pin');
        await waitForRecord(server, 'set_focusable false', from);
        for (const [tab, nth] of clicks) {
          if (tab) await page.click(`#tabs button:text-is("${tab}")`);
          await clickAndRefresh(page, `#grid .cell:nth-child(${nth})`);
        }
        assert.deepEqual(await typedSince(server, from), typed, what);
        assert.equal(await activeTab(page), '\u2605 Favourites');
        assert.deepEqual(await cellTexts(page), pinned, `${what}: while pinned`);
        assert.deepEqual(await favouriteTexts(server), stored, `${what}: the counts are recorded`);
        await page.click('#pin');
        await page.waitForFunction((want) =>
          [...document.querySelectorAll('#grid .cell')].map((c) => c.textContent).join(' ') === want,
        stored.join(' '));
        assert.deepEqual(await cellTexts(page), stored, `${what}: after pin mode`);
      });
    });
  }

  test('a new opening of the panel ends pin mode and shows the new order', async () => {
    await withPanel(browser, { before: pickedOnce }, async (page, server) => {
      await gridSettled(page);
      await page.click('#pin');
      await clickAndRefresh(page, '#grid .cell:nth-child(3)');
      assert.deepEqual(await cellTexts(page), ARROWS);
      await server.openPanel();
      await page.waitForFunction(() => document.querySelector('#grid .cell')?.textContent === '\u2192');
      assert.deepEqual(await cellTexts(page), ['\u2192', '\u2190', '\u2191']);
    });
  });
});

describe('the footer hint', () => {
  const KEYS_HINT = '\u21B5 insert \u00B7 ctrl+c copy \u00B7 esc close \u00B7 tab sheet';
  const PINNED_HINT = 'click to insert \u00B7 right-click to copy \u00B7 unpin to search';
  // The text that follows the pin button in the footer.
  const hint = (page) => page.$eval('#pin', (pin) => pin.nextSibling.textContent);
  const cases = [
    { what: 'names the keys at first', act: async () => {}, expected: KEYS_HINT },
    { what: 'says what works once pinned', act: (page) => page.click('#pin'), expected: PINNED_HINT },
    { what: 'names the keys again when unpinned', act: (page) => page.click('#pin'), expected: KEYS_HINT },
    { what: 'says what works when pinned again', act: (page) => page.click('#pin'), expected: PINNED_HINT },
    { what: 'names the keys after a new opening ends pin mode', act: (page, server) => server.openPanel(), expected: KEYS_HINT },
  ];
  test('follows pin mode, one step after another', async () => {
    await withPanel(browser, {}, async (page, server) => {
      for (const { what, act, expected } of cases) {
        await act(page, server);
        await page.waitForFunction((want) => document.getElementById('pin').nextSibling.textContent === want, expected,
          { timeout: 2000 }).catch(() => {}); // the assertion below says what is shown
        assert.equal(await hint(page), expected, what);
        assert.equal(await page.$eval('#hints', (h) => h.childNodes.length), 2, `${what}: the button and one text`);
        if (expected === PINNED_HINT) await screenshot(page, 'pin-mode-hint');
      }
    });
  });
});

describe('Escape', () => {
  test('closes the settings first, and then the panel', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#settings-toggle');
      assert.equal(await page.isVisible('#settings'), true);
      const from = (await server.recorded()).length;
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#settings'), false);
      assert.equal(await page.isVisible('#grid'), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      await settle();
      assert.ok(!(await server.recorded()).slice(from).includes('hide'), 'the panel stays while the settings close');
      await page.keyboard.press('Escape');
      await waitForRecord(server, 'hide', from);
    });
  });

  test('leaves every other key alone while the settings are open', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#settings-toggle');
      await page.keyboard.press('Tab');
      await page.keyboard.press('End');
      await page.click('#settings-toggle');
      assert.equal(await activeTab(page), 'Arrows');
      assert.equal(await page.$eval('#grid .cell.sel', (c) => c.textContent), '\u2190');
    });
  });
});

describe('"panel-opened"', () => {
  test('starts afresh: unpinned without a command, settings closed, search emptied', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#tabs button:text-is("Math")');
      await page.click('#pin');
      await page.click('#settings-toggle');
      await page.fill('#search', 'plus');
      const sent = [];
      page.on('request', (r) => sent.push(new URL(r.url()).pathname));
      await server.openPanel();
      await page.waitForFunction(() => !document.getElementById('pin').classList.contains('on'));
      await page.waitForFunction(() => document.getElementById('settings').hidden);
      await gridSettled(page);
      assert.equal(await page.inputValue('#search'), '');
      assert.equal(await page.getAttribute('#search', 'placeholder'), 'Search characters\u2026');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      assert.equal(await page.getAttribute('#settings-toggle', 'class'), '');
      assert.ok(sent.includes('/invoke/favourites'), 'the favourites are reloaded');
      assert.ok(!sent.includes('/invoke/set_pinned'), 'the pin state is the backend\'s own');
      // No favourites yet: the current sheet stays, showing its characters again.
      assert.equal(await activeTab(page), 'Math');
      assert.equal((await cellTexts(page))[0], '\u00B1');
    });
  });

  test('goes from the empty favourites tab to the first sheet', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#tabs button:text-is("\u2605 Favourites")');
      assert.equal(await page.textContent('#grid .empty'), 'Nothing here yet');
      await server.openPanel();
      await page.waitForFunction(() => document.querySelector('#tabs button.active')?.textContent === 'Arrows');
    });
  });
});
