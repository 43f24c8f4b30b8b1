// The settings' note that the hotkey types a character on the keyboard layout (Ctrl+Alt is
// AltGr on Windows), with the development server's desktop playing such a layout.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { screenshot, startBrowser, withPanel } from './harness.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const note = (hotkey, typed) =>
  `On this keyboard layout ${hotkey} types ${typed}; choose another combination to keep typing ${typed}.`;

// What the note shows: its text, or null while it is hidden.
const noteShown = (page) => page.$eval('#hotkey-note', (p) => (p.hidden ? null : p.textContent));

async function waitForNote(page, want) {
  await page.waitForFunction((text) => {
    const p = document.getElementById('hotkey-note');
    return text === null ? p.hidden : !p.hidden && p.textContent === text;
  }, want);
}

async function record(page, keys) {
  await page.click('#hotkey');
  await page.keyboard.press(keys);
  await page.waitForFunction(() => !document.getElementById('hotkey').classList.contains('recording'));
}

describe('the hotkey note', () => {
  // layout: the server's --hotkey-types pairs; steps: combinations recorded in turn, each
  // with the note expected afterwards (the first entry: on opening the settings).
  const cases = [
    {
      what: 'the default hotkey that types ū is pointed out, and another combination clears the note',
      layout: ['Ctrl+Alt+U=\u016b'],
      steps: [[null, note('Ctrl+Alt+U', '\u016b')], ['Control+Alt+KeyJ', null], ['Control+Alt+KeyU', note('Ctrl+Alt+U', '\u016b')]],
    },
    {
      what: 'a chosen combination that types a character is saved and pointed out',
      layout: ['Ctrl+Alt+E=\u0119'],
      steps: [[null, null], ['Control+Alt+KeyE', note('Ctrl+Alt+E', '\u0119')]],
    },
    { what: 'a layout where the hotkey types nothing shows no note', layout: [], steps: [[null, null]] },
  ];
  for (const { what, layout, steps } of cases) {
    test(what, async () => {
      const serverArgs = layout.flatMap((pair) => ['--hotkey-types', pair]);
      await withPanel(browser, { serverArgs }, async (page, server) => {
        for (const [keys, expected] of steps) {
          const from = (await server.recorded()).length;
          if (keys === null) await page.click('#settings-toggle');
          else await record(page, keys);
          await waitForNote(page, expected);
          assert.equal(await noteShown(page), expected, `${what}: after ${keys ?? 'opening'}`);
          if (keys === null) {
            // The program leaves the hotkey as the user chose it: no registration changes.
            const log = (await server.recorded()).slice(from);
            assert.deepEqual(log.filter((line) => /register /.test(line)), [], JSON.stringify(log));
          }
        }
        if (layout.length > 0) await screenshot(page, 'hotkey-note');
      });
    });
  }

  test('the note is asked again at each visit, for the stored hotkey', async () => {
    await withPanel(browser, { serverArgs: ['--hotkey-types', 'Ctrl+Alt+U=\u016b'] }, async (page) => {
      const asked = [];
      page.on('request', (r) => { if (r.url().endsWith('/invoke/hotkey_types')) asked.push(r.postDataJSON()); });
      for (let visit = 0; visit < 2; visit += 1) {
        await page.click('#settings-toggle');
        await waitForNote(page, note('Ctrl+Alt+U', '\u016b'));
        await page.keyboard.press('Escape');
      }
      assert.deepEqual(asked, [{ hotkey: 'Ctrl+Alt+U' }, { hotkey: 'Ctrl+Alt+U' }]);
    });
  });
});
