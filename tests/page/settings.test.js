// The settings view: hotkey recording, insert mode, resetting the favourites and the sheet list.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  activeTab, cellTexts, screenshot, startBrowser, tabLabels, waitForRecord, withPanel,
} from './harness.js';
import { DEFAULT_IDS, DEFAULT_LABELS, GROUPS } from './unicode_data.js';

let browser;
// The same browser with its pages on Playwright's clock, for what the page does after a while.
let clocked;
before(async () => {
  browser = await startBrowser();
  clocked = await startBrowser();
  await clocked.context.clock.install();
});
after(async () => {
  await browser.close();
  await clocked.close();
});

const REFUSED = 'Ctrl+Shift+K';
const settle = () => new Promise((resolve) => setTimeout(resolve, 100));
// The refusal of a combination that would take a key from every other program.
const unsafe = (text) => `${text} needs Ctrl, Alt or Super: without one, that key would stop working in every other program`;

// Presses a key (a KeyboardEvent's fields) in the hotkey field and waits for the text it shows.
async function recordKey(page, init, shown) {
  await page.click('#hotkey');
  await page.$eval('#hotkey', (field, fields) => {
    field.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...fields }));
  }, init);
  await page.waitForFunction((want) => document.getElementById('hotkey').value === want, shown);
}

// Chooses a way of inserting in the "Insert by" list, as a user does with the pointer.
async function chooseInsertMode(page, label) {
  await page.click('#insert-mode');
  await page.getByRole('option', { name: label, exact: true }).click();
}

// The list's button: its value and the label it shows.
const insertModeShown = (page) => page.$eval('#insert-mode', (b) => [b.value, b.textContent]);

async function openSettings(page) {
  await page.click('#settings-toggle');
  assert.equal(await page.isVisible('#settings'), true);
}

describe('recording a hotkey', () => {
  // keys: pressed in the focused field; field: what it shows afterwards; status: the
  // status line and its class; tried: the combination the backend tried to register first,
  // if any; stored: the hotkey in the store afterwards.
  const cases = [
    { what: 'Ctrl+Alt+J is saved and registered', keys: ['Control+Alt+KeyJ'], field: 'Ctrl+Alt+J', status: ['Saved', ''], tried: 'Ctrl+Alt+J', stored: 'Ctrl+Alt+J', recording: false },
    { what: 'Ctrl+Alt+U, the stored hotkey, is saved again', keys: ['Control+Alt+KeyU'], field: 'Ctrl+Alt+U', status: ['Saved', ''], tried: null, stored: 'Ctrl+Alt+U', recording: false },
    { what: 'a digit key loses its "Digit" prefix', keys: ['Control+Shift+Digit5'], field: 'Ctrl+Shift+5', status: ['Saved', ''], tried: 'Ctrl+Shift+5', stored: 'Ctrl+Shift+5', recording: false },
    { what: 'a bare key is refused with a message and recording goes on', keys: ['KeyU'], field: 'Press a combination\u2026', status: [unsafe('U'), 'error'], tried: null, stored: 'Ctrl+Alt+U', recording: true },
    { what: 'Shift alone with a letter is refused with a message', keys: ['Shift+KeyA'], field: 'Press a combination\u2026', status: [unsafe('Shift+A'), 'error'], tried: null, stored: 'Ctrl+Alt+U', recording: true },
    { what: 'Shift alone with the space bar is refused with a message', keys: ['Shift+Space'], field: 'Press a combination\u2026', status: [unsafe('Shift+Space'), 'error'], tried: null, stored: 'Ctrl+Alt+U', recording: true },
    { what: 'a refusal leaves recording on for a better combination', keys: ['KeyU', 'Control+Alt+KeyJ'], field: 'Ctrl+Alt+J', status: ['Saved', ''], tried: 'Ctrl+Alt+J', stored: 'Ctrl+Alt+J', recording: false },
    { what: 'a function key alone is saved', keys: ['F5'], field: 'F5', status: ['Saved', ''], tried: 'F5', stored: 'F5', recording: false },
    { what: 'a function key with Shift alone is saved', keys: ['Shift+F12'], field: 'Shift+F12', status: ['Saved', ''], tried: 'Shift+F12', stored: 'Shift+F12', recording: false },
    { what: 'modifiers alone are not a hotkey yet', keys: ['Control'], field: 'Press a combination\u2026', status: ['', ''], tried: null, stored: 'Ctrl+Alt+U', recording: true },
    { what: 'Escape ends recording without saving', keys: ['Escape'], field: 'Ctrl+Alt+U', status: ['', ''], tried: null, stored: 'Ctrl+Alt+U', recording: false },
    { what: 'a refused hotkey shows the backend\'s error and the old hotkey', keys: ['Control+Shift+KeyK'], field: 'Ctrl+Alt+U',
      status: [`could not claim ${REFUSED}: the combination is taken by another program`, 'error'], tried: REFUSED, stored: 'Ctrl+Alt+U', recording: false },
  ];
  for (const { what, keys, field, status, tried, stored, recording } of cases) {
    test(what, async () => {
      await withPanel(browser, { serverArgs: ['--refuse-hotkey', REFUSED] }, async (page, server) => {
        await openSettings(page);
        assert.equal(await page.inputValue('#hotkey'), 'Ctrl+Alt+U');
        const from = (await server.recorded()).length;
        await page.click('#hotkey');
        assert.equal(await page.inputValue('#hotkey'), 'Press a combination\u2026');
        for (const key of keys) await page.keyboard.press(key);
        await page.waitForFunction((want) => document.getElementById('hotkey').value === want, field);
        await settle();
        assert.equal(await page.inputValue('#hotkey'), field, what);
        assert.equal(await page.$eval('#hotkey', (h) => h.classList.contains('recording')), recording, what);
        assert.deepEqual(await page.$eval('#settings-status', (s) => [s.textContent, s.className]), status, what);
        assert.equal(await page.isVisible('#settings'), true, `${what}: the settings stay open`);
        const registers = (await server.recorded()).slice(from).filter((l) => l.startsWith('register '));
        assert.equal(registers[0] ?? null, tried && `register ${tried}`, what);
        assert.equal((await server.invoke('boot')).settings.hotkey, stored, `${what}: stored hotkey`);
      });
    });
  }
});

describe('recording a hotkey on other keyboard layouts', () => {
  // A key press as the browser reports it on that layout: `key` is what the key types,
  // `code` the physical (us) position. stored: the hotkey saved afterwards.
  const cases = [
    { what: 'AZERTY: the key labelled A, at the us Q', key: 'a', code: 'KeyQ', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+A' },
    { what: 'QWERTZ: the key labelled Z, at the us Y', key: 'z', code: 'KeyY', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+Z' },
    { what: 'AZERTY: the key labelled M, at the us semicolon', key: 'm', code: 'Semicolon', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+M' },
    { what: 'AZERTY: a capital letter with Shift', key: 'A', code: 'KeyQ', mods: { ctrlKey: true, shiftKey: true }, stored: 'Ctrl+Shift+A' },
    { what: 'AZERTY: a digit key that types a symbol goes by its position', key: '&', code: 'Digit1', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+1' },
    { what: 'Russian: a Cyrillic letter goes by its position', key: '\u0444', code: 'KeyA', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+A' },
    { what: 'a keypad digit keeps its keypad name', key: '5', code: 'Numpad5', mods: { ctrlKey: true, altKey: true }, stored: 'Ctrl+Alt+Numpad5' },
  ];
  for (const { what, key, code, mods, stored } of cases) {
    test(what, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await openSettings(page);
        await recordKey(page, { key, code, ...mods }, stored);
        assert.equal((await server.invoke('boot')).settings.hotkey, stored, what);
      });
    });
  }
});

describe('insert mode', () => {
  test('choosing clipboard paste saves it, and the next pick pastes', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await openSettings(page);
      await chooseInsertMode(page, 'Clipboard paste');
      await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Saved');
      assert.equal((await server.invoke('boot')).settings.insert_mode, 'paste');
      await page.keyboard.press('Escape');
      const from = (await server.recorded()).length;
      await page.keyboard.press('Enter');
      const log = await waitForRecord(server, 'key v click', from);
      assert.ok(log.includes('clipboard_write \u2190'), JSON.stringify(log));
    });
  });
});

describe('a settings save that cannot be written', () => {
  test('shows the backend\'s error, and the choice holds for this run and the next save', async () => {
    await withPanel(browser, {}, async (page, server) => {
      // A folder where the file should be: every write fails, whoever runs the tests.
      mkdirSync(path.join(server.configDir, 'state.json', 'inside'), { recursive: true });
      await openSettings(page);
      await chooseInsertMode(page, 'Clipboard paste');
      await page.waitForFunction(() => document.getElementById('settings-status').className === 'error');
      const [text] = await page.$eval('#settings-status', (s) => [s.textContent]);
      assert.match(text, /^could not save state\.json: rename: /);
      assert.deepEqual(await insertModeShown(page), ['paste', 'Clipboard paste']);
      assert.equal((await server.invoke('boot')).settings.insert_mode, 'paste');

      // The next save sends the mode in force, not the one the page started with.
      await page.click('#hotkey');
      await page.keyboard.press('Control+Alt+KeyJ');
      await page.waitForFunction(() => document.getElementById('hotkey').value === 'Ctrl+Alt+J');
      await settle();
      const stored = (await server.invoke('boot')).settings;
      assert.deepEqual([stored.hotkey, stored.insert_mode], ['Ctrl+Alt+J', 'paste']);
      assert.match(await page.textContent('#settings-status'), /^could not save state\.json: /);
    });
  });
});

describe('reset favourites', () => {
  const RESET = 'Reset favourites';
  const CONFIRM = 'Click again to reset';
  const label = (page) => page.textContent('#clear-favs');
  const labelIs = (page, text) =>
    page.waitForFunction((want) => document.getElementById('clear-favs').textContent === want, text, { timeout: 10000 });
  // A store with two counted favourites, picked before the page loads.
  const twoFavourites = async (server) => {
    await server.invoke('pick', { ch: '\u2192', keep: false });
    await server.invoke('pick', { ch: '\u00E9', keep: false });
  };
  const favouriteTexts = async (server) => (await server.invoke('favourites')).map((entry) => entry.c);

  // act: what the user does in the settings view; erased: whether the counts are gone
  // afterwards; shown: the button's label then.
  const cases = [
    { what: 'one click erases nothing and asks for a second', erased: false, shown: CONFIRM,
      act: (page) => page.click('#clear-favs') },
    { what: 'a second click erases every count and says so', erased: true, shown: RESET,
      act: async (page) => {
        await page.click('#clear-favs');
        await labelIs(page, CONFIRM);
        await page.click('#clear-favs');
      } },
    { what: 'from the keyboard, Enter asks and Space erases', erased: true, shown: RESET,
      act: async (page) => {
        await page.focus('#clear-favs');
        await page.keyboard.press('Enter');
        await labelIs(page, CONFIRM);
        await page.keyboard.press('Space');
      } },
    { what: 'a click on a later visit to the settings asks again', erased: false, shown: CONFIRM,
      act: async (page) => {
        await page.click('#clear-favs');
        await labelIs(page, CONFIRM);
        await page.keyboard.press('Escape');
        await labelIs(page, RESET);
        await openSettings(page);
        await page.click('#clear-favs');
      } },
  ];
  for (const { what, act, erased, shown } of cases) {
    test(what, async () => {
      await withPanel(browser, { before: twoFavourites }, async (page, server) => {
        const before = await favouriteTexts(server);
        assert.equal(before.length, 2);
        await openSettings(page);
        assert.equal(await label(page), RESET);
        await act(page);
        if (erased) {
          await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Favourites cleared');
        }
        await labelIs(page, shown);
        assert.deepEqual(await favouriteTexts(server), erased ? [] : before, what);
        if (!erased) {
          assert.equal(await page.textContent('#settings-status'), '', `${what}: nothing said cleared`);
          await screenshot(page, 'settings-reset-confirmation');
          return;
        }
        await page.keyboard.press('Escape');
        await page.click('#tabs button:text-is("\u2605 Favourites")');
        assert.equal(await page.textContent('#grid .empty'), 'Nothing here yet', what);
      });
    });
  }

  test('the request for a second click ends after 4 s, and the next click asks again', async () => {
    await withPanel(clocked, { before: twoFavourites }, async (page, server) => {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
      const before = await favouriteTexts(server);
      assert.equal(before.length, 2);
      await openSettings(page);
      await page.click('#clear-favs');
      await labelIs(page, CONFIRM);
      await page.clock.runFor(3999);
      assert.equal(await label(page), CONFIRM, 'still asking just before 4 s');
      await page.clock.runFor(1);
      assert.equal(await label(page), RESET, 'back after 4 s');
      await page.click('#clear-favs');
      await labelIs(page, CONFIRM);
      assert.deepEqual(await favouriteTexts(server), before);
      await page.clock.resume();
    });
  });
});

describe('the sheet list', () => {
  const listed = (page) => page.$$eval('#sheet-list .sheet-group label', (labels) => labels.map((l) => l.textContent));

  test('lists the catalogue by group with the enabled sheets ticked', async () => {
    await withPanel(browser, {}, async (page) => {
      await openSettings(page);
      assert.deepEqual(await page.$$eval('#sheet-list h4', (h) => h.map((x) => x.textContent)), GROUPS);
      assert.equal((await listed(page)).length, 54);
      const ticked = await page.$$eval('#sheet-list input:checked', (boxes) => boxes.map((b) => b.dataset.id));
      assert.deepEqual(ticked, DEFAULT_IDS);
      await screenshot(page, 'settings');
    });
  });

  // The filter is trimmed and matched against labels only, without regard to case.
  const filters = [
    { what: 'a part of a label', filter: 'ara', expected: ['Old South Arabian', 'Old North Arabian', 'Imperial Aramaic', 'Arabic'] },
    { what: 'upper case and spaces around', filter: '  GREEK ', expected: ['Greek', 'Polytonic Greek'] },
    { what: 'a group name matches nothing', filter: 'everyday', expected: [] },
    { what: 'an id that is not in its label matches nothing', filter: 'box & b', expected: ['Box & Blocks'] },
    { what: 'an empty filter lists everything', filter: '', expected: null },
  ];
  test('filters by label and says when nothing matches', async () => {
    await withPanel(browser, {}, async (page) => {
      await openSettings(page);
      for (const { what, filter, expected } of filters) {
        await page.fill('#sheet-filter', filter);
        const labels = await listed(page);
        if (expected === null) {
          assert.equal(labels.length, 54, what);
          continue;
        }
        assert.deepEqual(labels, expected, what);
        const note = await page.$$eval('#sheet-list p.hint', (p) => p.map((x) => x.textContent));
        assert.deepEqual(note, expected.length === 0 ? ['No sheet by that name'] : [], what);
      }
    });
  });

  test('ticking a box under a filter keeps the sheets the filter hides', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await openSettings(page);
      await page.fill('#sheet-filter', 'egypt');
      const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/set_sheets'));
      await page.check('#sheet-list input[data-id="egyptian"]');
      const ids = (await sent).postDataJSON().ids;
      const expected = [...DEFAULT_IDS, 'egyptian'];
      assert.deepEqual(ids, expected);
      await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Sheets updated');
      assert.deepEqual(await tabLabels(page), ['\u2605 Favourites', ...DEFAULT_LABELS, 'Egyptian Hieroglyphs']);
      assert.deepEqual((await server.invoke('boot')).settings.sheets, expected);
    });
  });

  test('unticking the current sheet keeps the active tab in range and the favourites first', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#tabs button:text-is("Cyrillic")');
      await openSettings(page);
      await page.uncheck('#sheet-list input[data-id="cyrillic"]');
      await page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Sheets updated');
      await page.keyboard.press('Escape');
      assert.deepEqual(await tabLabels(page), ['\u2605 Favourites', ...DEFAULT_LABELS.slice(0, -1)]);
      assert.equal(await activeTab(page), 'IPA');
      assert.ok(!(await cellTexts(page)).includes('\u0416'), 'no Cyrillic letter is left in the grid');
    });
  });
});

describe('quitting without a tray', () => {
  // The fake tray reports whether a tray shows the icon; the settings offer "Quit Charvex"
  // only while none does, since the tray's menu is the usual way out.
  const reportTray = async (server, state) => {
    const response = await fetch(`${server.url}/tray/${state}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
    });
    assert.equal(response.status, 200, `tray ${state}: ${await response.text()}`);
  };
  const quitShown = (page) => page.isVisible('#quit');
  const cases = [
    { what: 'a tray shows the icon: no quit button', atStart: [], later: [], shown: false },
    { what: 'no tray at start: the button shows', atStart: ['gone'], later: [], shown: true },
    { what: 'the tray goes away while the page is open', atStart: [], later: ['gone'], shown: true },
    { what: 'the tray comes back', atStart: ['gone'], later: ['shown'], shown: false },
  ];
  for (const { what, atStart, later, shown } of cases) {
    test(what, async () => {
      const before = async (server) => { for (const state of atStart) await reportTray(server, state); };
      await withPanel(browser, { before }, async (page, server) => {
        await openSettings(page);
        for (const state of later) await reportTray(server, state);
        await page.waitForFunction((want) => !document.getElementById('quit').hidden === want, shown);
        assert.equal(await quitShown(page), shown, what);
      });
    });
  }

  test('the button quits the program with status 0', async () => {
    await withPanel(browser, { before: (server) => reportTray(server, 'gone') }, async (page, server) => {
      await openSettings(page);
      assert.equal(await page.textContent('#quit'), 'Quit Charvex');
      const from = (await server.recorded()).length;
      await page.click('#quit');
      await waitForRecord(server, 'quit 0', from);
      await screenshot(page, 'settings-without-tray');
    });
  });
});

describe('recording a hotkey by the symbol its key types', () => {
  // A key press as the browser reports it on a German (or us) keyboard: `key` is what the
  // key types, `code` its physical (us) position. stored: the hotkey saved afterwards;
  // registered: the combination the backend read it as (in its own spelling).
  const ctrlAlt = { ctrlKey: true, altKey: true };
  const cases = [
    { what: 'QWERTZ: the key that types \u00F6, at the us semicolon', key: '\u00F6', code: 'Semicolon', mods: ctrlAlt, stored: 'Ctrl+Alt+\u00D6', registered: 'Ctrl+Alt+\u00F6' },
    { what: 'QWERTZ: the same key with Shift types the capital', key: '\u00D6', code: 'Semicolon', mods: { ctrlKey: true, shiftKey: true }, stored: 'Ctrl+Shift+\u00D6', registered: 'Ctrl+Shift+\u00F6' },
    { what: 'QWERTZ: \u00DF, whose capital is two letters, stays as typed', key: '\u00DF', code: 'Minus', mods: ctrlAlt, stored: 'Ctrl+Alt+\u00DF', registered: 'Ctrl+Alt+\u00DF' },
    { what: 'QWERTZ: punctuation without a name of its own', key: '#', code: 'Backslash', mods: ctrlAlt, stored: 'Ctrl+Alt+#', registered: 'Ctrl+Alt+#' },
    { what: 'QWERTZ: the key between Shift and Y', key: '<', code: 'IntlBackslash', mods: ctrlAlt, stored: 'Ctrl+Alt+<', registered: 'Ctrl+Alt+<' },
    { what: 'QWERTZ: the plus key, whose sign joins the parts', key: '+', code: 'BracketRight', mods: ctrlAlt, stored: 'Ctrl+Alt+Plus', registered: 'Ctrl+Alt+Plus' },
    { what: 'QWERTZ: the minus key, at the us slash', key: '-', code: 'Slash', mods: ctrlAlt, stored: 'Ctrl+Alt+Minus', registered: 'Ctrl+Alt+Minus' },
    { what: 'QWERTZ: a shifted symbol goes by the key\'s position', key: '\'', code: 'Backslash', mods: { ctrlKey: true, shiftKey: true }, stored: 'Ctrl+Shift+Backslash', registered: 'Ctrl+Shift+Backslash' },
    { what: 'QWERTZ: a dead key goes by its position', key: 'Dead', code: 'Equal', mods: ctrlAlt, stored: 'Ctrl+Alt+Equal', registered: 'Ctrl+Alt+Equal' },
    { what: 'us: the semicolon keeps its name', key: ';', code: 'Semicolon', mods: ctrlAlt, stored: 'Ctrl+Alt+Semicolon', registered: 'Ctrl+Alt+Semicolon' },
    { what: 'the space bar goes by its name', key: ' ', code: 'Space', mods: ctrlAlt, stored: 'Ctrl+Alt+Space', registered: 'Ctrl+Alt+Space' },
  ];
  for (const { what, key, code, mods, stored, registered } of cases) {
    test(what, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await openSettings(page);
        const from = (await server.recorded()).length;
        await recordKey(page, { key, code, ...mods }, stored);
        assert.equal((await server.invoke('boot')).settings.hotkey, stored, what);
        const registers = (await server.recorded()).slice(from).filter((l) => l.startsWith('register '));
        assert.deepEqual(registers, [`register ${registered}`], what);
      });
    });
  }
});
