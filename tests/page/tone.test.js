// The skin tone of the settings view: none or one of the five tones, each shown on a hand
// and named for screen readers, saved with the other settings, and the characters shown
// asked for again once it changes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openPage, screenshot, startBrowser, waitForRecord, withPanel } from './harness.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const HAND = '\u270B';
// The tones as the settings store them and as Unicode names their modifiers (U+1F3FB to
// U+1F3FF, in this order); none is the absence of the setting.
const TONES = [
  { value: null, name: 'No skin tone', hand: HAND },
  ...['light', 'medium-light', 'medium', 'medium-dark', 'dark'].map((value, i) => ({
    value,
    name: `${value[0].toUpperCase()}${value.slice(1)} skin tone`,
    hand: HAND + String.fromCodePoint(0x1F3FB + i),
  })),
];

const THUMBS_UP = '\u{1F44D}';
const TONE_MODIFIERS = Object.fromEntries(TONES.slice(1).map((tone) => [tone.value, tone.hand.slice(HAND.length)]));

const radio = (page, name) => page.getByRole('radio', { name, exact: true });
const checkedName = (page) => page.$eval('#skin-tone input:checked', (input) => input.getAttribute('aria-label'));

// The settings objects the page sends to "save_settings".
function watchSaves(page) {
  const sent = [];
  page.on('request', (r) => { if (r.url().endsWith('/invoke/save_settings')) sent.push(r.postDataJSON().settings); });
  return sent;
}

const saved = (page) => page.waitForFunction(() => document.getElementById('settings-status').textContent === 'Saved');

describe('the skin tone control', () => {
  test('offers no tone and the five tones, each on a hand and named, no tone first', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#settings-toggle');
      assert.equal(await page.getByRole('radiogroup', { name: 'Skin tone', exact: true }).count(), 1);
      const shown = await page.$$eval('#skin-tone label', (labels) => labels.map((label) => label.textContent));
      assert.deepEqual(shown, TONES.map((tone) => tone.hand));
      for (const tone of TONES) assert.equal(await radio(page, tone.name).count(), 1, tone.name);
      assert.equal(await checkedName(page), 'No skin tone');
      await screenshot(page, 'settings-skin-tone');
    });
  });

  // act: what the user does in the open settings view; sent: the tone of the one settings
  // object saved (null: none, and the key left out).
  const cases = [
    { what: 'a click on the medium tone', act: (page) => radio(page, 'Medium skin tone').click(), sent: 'medium' },
    { what: 'ArrowRight from no tone', act: async (page) => { await radio(page, 'No skin tone').focus(); await page.keyboard.press('ArrowRight'); }, sent: 'light' },
    { what: 'ArrowLeft from no tone, round to the dark tone', act: async (page) => { await radio(page, 'No skin tone').focus(); await page.keyboard.press('ArrowLeft'); }, sent: 'dark' },
  ];
  for (const { what, act, sent } of cases) {
    test(`${what} saves that tone with the other settings`, async () => {
      await withPanel(browser, {}, async (page, server) => {
        const before = (await server.invoke('boot')).settings;
        const saves = watchSaves(page);
        await page.click('#settings-toggle');
        await act(page);
        await saved(page);
        assert.deepEqual(saves, [{ ...before, skin_tone: sent }], what);
        assert.equal(await checkedName(page), TONES.find((tone) => tone.value === sent).name, what);
      });
    });
  }

  test('going back to no tone leaves the setting out', async () => {
    await withPanel(browser, {}, async (page) => {
      const saves = watchSaves(page);
      await page.click('#settings-toggle');
      await radio(page, 'Dark skin tone').click();
      await saved(page);
      await page.$eval('#settings-status', (status) => { status.textContent = ''; });
      await radio(page, 'No skin tone').click();
      await saved(page);
      assert.equal(saves.length, 2);
      assert.equal(saves[0].skin_tone, 'dark');
      assert.equal(Object.hasOwn(saves[1], 'skin_tone'), false, JSON.stringify(saves[1]));
      assert.equal(await checkedName(page), 'No skin tone');
    });
  });

  test('a tone the page does not know shows as no tone', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.route('**/invoke/boot', async (route) => {
        const response = await route.fetch();
        const answer = await response.json();
        answer.settings.skin_tone = 'purple';
        await route.fulfill({ response, json: answer });
      });
      await page.reload();
      await page.waitForFunction(() => document.querySelectorAll('#tabs button').length > 0);
      await page.click('#settings-toggle');
      assert.equal(await checkedName(page), 'No skin tone');
    });
  });

  test('after a change the search shown is asked again and the sheets come again', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.fill('#search', 'thumbs up');
      await page.waitForFunction(() => document.querySelector('#grid .cell') !== null
        && document.getElementById('result-count').textContent !== '');
      const asked = [];
      page.on('request', (r) => {
        const name = new URL(r.url()).pathname.replace('/invoke/', '');
        if (name === 'search') asked.push(`search ${r.postDataJSON().query}`);
        if (name === 'boot') asked.push('boot');
      });
      await page.click('#settings-toggle');
      const searched = page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await radio(page, 'Medium-dark skin tone').click();
      await searched;
      assert.deepEqual(asked, ['boot', 'search thumbs up']);
      // The answer shows the toned form first.
      await page.waitForFunction((want) => document.querySelector('#grid .cell')?.textContent === want, THUMBS_UP + TONE_MODIFIERS['medium-dark']);
      // A click on the tone that holds changes nothing and asks for nothing.
      await radio(page, 'Medium-dark skin tone').click();
      assert.deepEqual(asked, ['boot', 'search thumbs up']);
    });
  });

  test('the tone is stored, and a new page shows it', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.click('#settings-toggle');
      await radio(page, 'Medium-light skin tone').click();
      await saved(page);
      assert.equal((await server.invoke('boot')).settings.skin_tone, 'medium-light');
      const fresh = await openPage(browser, server);
      try {
        await fresh.click('#settings-toggle');
        assert.equal(await checkedName(fresh), 'Medium-light skin tone');
      } finally {
        await fresh.close();
      }
    });
  });

  // tone: chosen in the settings; first: the first result of "thumbs up" then, which Enter
  // inserts. The character comes first; with a tone its toned form goes before it.
  const picks = [
    { tone: 'Medium skin tone', first: THUMBS_UP + TONE_MODIFIERS.medium },
    { tone: 'Dark skin tone', first: THUMBS_UP + TONE_MODIFIERS.dark },
    { tone: 'No skin tone', first: THUMBS_UP },
  ];
  for (const { tone, first } of picks) {
    test(`with ${tone.toLowerCase()}, Enter on "thumbs up" inserts ${first}`, async () => {
      await withPanel(browser, {}, async (page, server) => {
        await page.click('#settings-toggle');
        if (tone !== 'No skin tone') {
          await radio(page, tone).click();
          await saved(page);
        }
        await page.keyboard.press('Escape');
        await page.fill('#search', 'thumbs up');
        await page.waitForFunction(() => document.getElementById('result-count').textContent !== '');
        assert.equal(await page.textContent('#grid .cell:first-child'), first, tone);
        const from = (await server.recorded()).length;
        await page.keyboard.press('Enter');
        await waitForRecord(server, `type ${first}`, from);
      });
    });
  }
});
