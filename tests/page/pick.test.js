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
