// Copying a character instead of inserting it: Ctrl+C and the cell's own menu put it on the
// clipboard through "copy", count it, leave the panel up and say so for a moment.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { gridSettled, nextFrame, screenshot, startBrowser, waitForRecord, withPanel } from './harness.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const settle = () => new Promise((resolve) => setTimeout(resolve, 150));

// The "copy" and "pick" calls the page makes from now on.
function watchCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    const name = new URL(r.url()).pathname.replace('/invoke/', '');
    if (name === 'copy' || name === 'pick') calls.push({ name, args: r.postDataJSON() });
  });
  return calls;
}

// The third cell of the first sheet (Arrows) is U+2192.
const rightClickThird = (page) => page.click('#grid .cell:nth-child(3)', { button: 'right' });

describe('copying', () => {
  const cases = [
    {
      what: 'Ctrl+C copies the selected character',
      act: async (page) => {
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('Control+c');
      },
    },
    {
      what: 'the Copy entry of a cell\'s menu copies that character',
      act: async (page) => {
        await rightClickThird(page);
        await page.click('#cell-menu button[data-action="copy"]');
      },
    },
  ];
  for (const { what, act } of cases) {
    test(what, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await gridSettled(page);
        const calls = watchCalls(page);
        const from = (await server.recorded()).length;
        await act(page);
        const log = await waitForRecord(server, 'clipboard_write \u2192', from);
        await page.waitForSelector('#copied:not([hidden])');
        assert.equal(await page.textContent('#copied'), 'Copied  \u2192', what);
        await screenshot(page, 'copied');
        await settle();
        const after = (await server.recorded()).slice(from);
        assert.ok(!after.includes('hide'), `${what}: the panel stays up: ${JSON.stringify(after)}`);
        assert.ok(!after.some((line) => line.startsWith('type ')), `${what}: nothing is inserted: ${JSON.stringify(log)}`);
        assert.deepEqual(calls, [{ name: 'copy', args: { ch: '\u2192' } }], what);
        // Counted like a pick: the favourites now hold it.
        const favourites = await server.invoke('favourites', {});
        assert.deepEqual(favourites.map((entry) => entry.c), ['\u2192'], what);
        assert.equal(await page.isVisible('#cell-menu'), false, `${what}: no menu is left open`);
      });
    });
  }

  test('the confirmation goes away by itself', async () => {
    await withPanel(browser, {}, async (page) => {
      await gridSettled(page);
      await page.keyboard.press('Control+c');
      await page.waitForSelector('#copied:not([hidden])');
      await page.waitForSelector('#copied', { state: 'hidden', timeout: 10000 });
    });
  });

  test('a new opening of the panel takes the confirmation away', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await gridSettled(page);
      await page.keyboard.press('Control+c');
      await page.waitForSelector('#copied:not([hidden])');
      await server.openPanel();
      await page.waitForSelector('#copied', { state: 'hidden', timeout: 1000 });
    });
  });

  test('Ctrl+C over text selected in the search box copies that text, not a character', async () => {
    await withPanel(browser, {}, async (page) => {
      await gridSettled(page);
      await page.fill('#search', 'arrow');
      await page.keyboard.press('Control+a');
      const calls = watchCalls(page);
      await page.keyboard.press('Control+c');
      await settle();
      assert.deepEqual(calls, []);
      assert.equal(await page.isVisible('#copied'), false);
    });
  });

  test('a copy the backend refuses shows its error and keeps the panel', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await gridSettled(page);
      await page.route('**/invoke/copy', (route) => route.fulfill({
        status: 400, contentType: 'application/json', body: JSON.stringify('could not copy: the clipboard is locked'),
      }));
      const from = (await server.recorded()).length;
      await page.keyboard.press('Control+c');
      await page.waitForSelector('#copied.error:not([hidden])');
      assert.equal(await page.textContent('#copied'), 'could not copy: the clipboard is locked');
      await settle();
      assert.ok(!(await server.recorded()).slice(from).includes('hide'));
    });
  });
});

describe('the menu of a cell', () => {
  test('selects the cell, opens at the pointer inside the panel and inserts with Insert', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await gridSettled(page);
      const cell = await page.$('#grid .cell:nth-child(3)');
      const box = await cell.boundingBox();
      await rightClickThird(page);
      await page.waitForSelector('#cell-menu:not([hidden])');
      await screenshot(page, 'cell-menu');
      const selected = await page.$eval('#grid .cell.sel', (c) => c.textContent);
      assert.equal(selected, '\u2192');
      const menu = await page.$eval('#cell-menu', (m) => m.getBoundingClientRect().toJSON());
      assert.ok(Math.abs(menu.left - (box.x + box.width / 2)) <= 1 && Math.abs(menu.top - (box.y + box.height / 2)) <= 1,
        `the menu opens where the pointer was: ${JSON.stringify(menu)} for ${JSON.stringify(box)}`);
      const calls = watchCalls(page);
      const from = (await server.recorded()).length;
      await page.click('#cell-menu button[data-action="insert"]');
      await waitForRecord(server, 'type \u2192', from);
      assert.deepEqual(calls, [{ name: 'pick', args: { ch: '\u2192', keep: false } }]);
    });
  });

  test('near the panel\'s corner it moves in to stay whole', async () => {
    await withPanel(browser, {}, async (page) => {
      await gridSettled(page);
      const cells = await page.$$('#grid .cell');
      const last = cells[cells.length - 1];
      await last.scrollIntoViewIfNeeded();
      // The grid's scroll event (which closes a menu) comes with a later frame.
      await nextFrame(page);
      await nextFrame(page);
      const box = await last.boundingBox();
      await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: 'right' });
      await page.waitForSelector('#cell-menu:not([hidden])');
      const menu = await page.$eval('#cell-menu', (m) => m.getBoundingClientRect().toJSON());
      const view = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
      assert.ok(menu.right <= view.width && menu.bottom <= view.height && menu.left >= 0 && menu.top >= 0,
        `${JSON.stringify(menu)} inside ${JSON.stringify(view)}`);
    });
  });

  const closers = [
    { what: 'Escape closes the menu and leaves the panel up', act: (page) => page.keyboard.press('Escape') },
    { what: 'a press elsewhere closes the menu', act: (page) => page.mouse.click(300, 20) },
    { what: 'a new opening of the panel closes the menu', act: (page, server) => server.openPanel() },
  ];
  for (const { what, act } of closers) {
    test(what, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await gridSettled(page);
        await rightClickThird(page);
        await page.waitForSelector('#cell-menu:not([hidden])');
        const calls = watchCalls(page);
        const from = (await server.recorded()).length;
        await act(page, server);
        await page.waitForSelector('#cell-menu', { state: 'hidden' });
        await settle();
        assert.deepEqual(calls, [], what);
        assert.ok(!(await server.recorded()).slice(from).includes('hide'), what);
      });
    });
  }
});
