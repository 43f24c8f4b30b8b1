// The page through the Windows program's WebView2 transport (wv2.bridge.cpp's script, read
// from the source) in Chromium, with window.chrome.webview played over the development
// server: boot, search, pick, a refused command and "panel-opened" all go through it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cellTexts, gridSettled, startBrowser, startServer, waitForRecord } from './harness.js';
import { openWindowsPage, postedNames, receivedEvents, windowsTransportScript } from './webview2_standin.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

async function withWindowsPanel(body) {
  const server = await startServer();
  let page = null;
  try {
    page = await openWindowsPage(browser, server);
    await body(page, server);
    assert.deepEqual(page.errors.map(String), [], 'the page ran without errors');
  } finally {
    if (page) await page.close();
    await server.stop();
  }
}

describe('the page over the WebView2 transport', () => {
  test('the script is the one the Windows program injects', () => {
    const script = windowsTransportScript();
    assert.match(script, /window\.chrome\.webview/);
    assert.match(script, /window\.charvexTransport/);
  });

  test('boot fills the page through web messages', async () => {
    await withWindowsPanel(async (page) => {
      const posted = await page.evaluate(() => window.webviewTraffic.posted);
      assert.equal(posted[0].name, 'boot', JSON.stringify(posted));
      assert.equal(typeof posted[0].id, 'number');
      const reply = await page.evaluate((id) => window.webviewTraffic.received.find((m) => m.id === id), posted[0].id);
      assert.equal(reply.ok, true);
      assert.ok(Array.isArray(reply.value.sheets) && reply.value.sheets.length > 0);
      // The page shows what that reply held: the favourites tab, then the sheets.
      const tabs = await page.$$eval('#tabs button', (buttons) => buttons.length);
      assert.equal(tabs, reply.value.sheets.length + 1);
      assert.equal(await page.evaluate(() => 'charvexTransport' in window), false,
        'the bridge took the transport');
    });
  });

  test('a search is asked and answered over the transport', async () => {
    await withWindowsPanel(async (page) => {
      await page.fill('#search', 'rightwards arrow');
      await page.waitForFunction(() => document.querySelector('#grid .cell')?.dataset.tip.startsWith('rightwards arrow'));
      const searches = await page.evaluate(() => window.webviewTraffic.posted.filter((m) => m.name === 'search'));
      assert.equal(searches.at(-1).args.query, 'rightwards arrow', JSON.stringify(searches));
      assert.equal((await cellTexts(page))[0], '\u2192');
    });
  });

  test('a pick reaches the backend and the insertion runs', async () => {
    await withWindowsPanel(async (page, server) => {
      await gridSettled(page);
      const first = (await cellTexts(page))[0];
      const from = (await server.recorded()).length;
      await page.keyboard.press('Enter');
      const log = await waitForRecord(server, `type ${first}`, from);
      assert.ok(log.includes('hide'), JSON.stringify(log));
      const picks = await page.evaluate(() => window.webviewTraffic.posted.filter((m) => m.name === 'pick'));
      assert.deepEqual(picks.map((m) => m.args), [{ ch: first, keep: false }]);
      // The page asks for the favourites once the pick has been answered.
      await page.waitForFunction(() => window.webviewTraffic.posted.some((m) => m.name === 'favourites'));
    });
  });

  test('a refused command rejects with the error text', async () => {
    await withWindowsPanel(async (page) => {
      const settings = { hotkey: 'Ctrl+Alt+Nowhere', insert_mode: 'type', sheets: null };
      const outcome = await page.evaluate((s) => window.charvex.invoke('save_settings', { settings: s }).then(
        (value) => ({ resolved: value }), (reason) => ({ rejected: reason })), settings);
      assert.deepEqual(outcome, { rejected: 'Ctrl+Alt+Nowhere is not a shortcut this OS understands' });
    });
  });

  test('"panel-opened" reaches the page, which starts afresh', async () => {
    await withWindowsPanel(async (page, server) => {
      await page.fill('#search', 'arrow');
      await page.waitForFunction(() => window.webviewTraffic.posted.some((m) => m.name === 'search'));
      const before = (await postedNames(page)).length;
      await server.openPanel();
      await page.waitForFunction(() => document.getElementById('search').value === '');
      assert.deepEqual(await receivedEvents(page), ['panel-opened']);
      await page.waitForFunction((n) => window.webviewTraffic.posted.slice(n).some((m) => m.name === 'favourites'), before);
    });
  });
});
