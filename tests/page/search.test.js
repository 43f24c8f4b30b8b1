// Search as you type: the pause before asking, blank queries, late answers and Tab.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  activeTab, cellTexts, gridSettled, screenshot, startBrowser, withPanel,
} from './harness.js';
import { SHEET_RANGES, namedCodePoints } from './unicode_data.js';

const ARROWS = namedCodePoints(SHEET_RANGES.arrows);

let browser;
// The same browser with its pages on Playwright's clock: the typing pauses are made by
// moving the page's time on by hand, so a busy machine cannot stretch or squeeze them.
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

// A panel on the clocked browser whose time stands still while `body` runs: timers fire
// only when the test runs the clock on.
async function withStillClock(body) {
  await withPanel(clocked, {}, async (page, server) => {
    // Ahead of the page's time by more than a round trip to it: the clock flows meanwhile.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
    try {
      await body(page, server);
    } finally {
      await page.clock.resume();
    }
  });
}

const searchAnswer = (page, query) => page.waitForResponse(
  (r) => r.url().endsWith('/invoke/search') && r.request().postDataJSON().query === query);

// Records the queries the page sends to "search".
function watchSearches(page) {
  const queries = [];
  page.on('request', (r) => { if (r.url().endsWith('/invoke/search')) queries.push(r.postDataJSON().query); });
  return queries;
}

const shownNames = (page) => page.$$eval('#grid .cell', (cells) => cells.map((c) => c.dataset.tip.split('  U+')[0]));

describe('searching', () => {
  // Each key with the time that passes after it, in milliseconds of the page's clock. The
  // page asks once the typing has paused for 60 ms.
  const TYPING = [
    { what: 'keys 10 ms apart', keys: [['a', 10], ['r', 10], ['r', 10], ['o', 10], ['w', 60]],
      expected: ['arrow'] },
    { what: 'keys 59 ms apart', keys: [['a', 59], ['r', 59], ['r', 59], ['o', 59], ['w', 60]],
      expected: ['arrow'] },
    { what: 'a 60 ms pause after "arr"', keys: [['a', 10], ['r', 10], ['r', 60], ['o', 10], ['w', 60]],
      expected: ['arr', 'arrow'] },
    { what: 'pauses of 60 ms between keys', keys: [['a', 60], ['r', 60], ['r', 60]],
      expected: ['a', 'ar', 'arr'] },
  ];

  test('asks once per pause in typing and shows the answer', async () => {
    for (const { what, keys, expected } of TYPING) {
      await withStillClock(async (page) => {
        const queries = watchSearches(page);
        const answered = searchAnswer(page, expected.at(-1));
        for (const [key, after] of keys) {
          await page.keyboard.press(key);
          await page.clock.runFor(after);
        }
        // Time flows again, so a page that waits too long still asks, and says what.
        await page.clock.resume();
        await answered;
        // The answer reaches the test before the page has drawn it: a busy page may still
        // show the previous query's cells for a few frames.
        const word = expected.at(-1);
        await page.waitForFunction((w) => {
          const cells = [...document.querySelectorAll('#grid .cell')];
          return cells.length > 0 && cells.every((c) => c.dataset.tip.split('  U+')[0].includes(w));
        }, word);
        await gridSettled(page);
        assert.deepEqual(queries, expected, what);
        const names = await shownNames(page);
        assert.ok(names.length > 0 && names.length <= 500, `${what}: ${names.length} results`);
        assert.ok(names.every((n) => n.includes(word)), `${what}: every result is named with "${word}"`);
        assert.equal(await activeTab(page), 'Arrows', `${what}: the tab stays`);
        if (word === 'arrow') await screenshot(page, 'search-results');
      });
    }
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
    await withStillClock(async (page) => {
      const queries = watchSearches(page);
      const answered = searchAnswer(page, 'arrow');
      await page.fill('#search', 'arrow');
      await page.clock.runFor(60);
      await answered;
      await page.fill('#search', '   ');
      await page.clock.runFor(200);
      await page.clock.resume();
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

  test('a character found through an alias shows the alias in the preview', async () => {
    // NamesList.txt lists "= Eszett" under U+00DF, whose name does not hold the word.
    await withPanel(browser, {}, async (page) => {
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/search'));
      await page.fill('#search', 'Eszett');
      await answered;
      await gridSettled(page);
      assert.deepEqual(await cellTexts(page), ['\u00DF']);
      assert.equal(await page.textContent('#preview'),
        '\u00DF  latin small letter sharp s  \u00B7  \u201Ceszett\u201D  \u00B7  U+00DF');
      await page.fill('#search', 'sharp s');
      await page.waitForFunction(() => document.querySelector('#preview').textContent.includes('sharp s  \u00B7  U+'));
      assert.equal(await page.textContent('#preview'), '\u00DF  latin small letter sharp s  \u00B7  U+00DF',
        'a name match shows no alias');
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
    await withStillClock(async (page) => {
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
      await page.clock.runFor(60);
      await sent;
      await page.fill('#search', '');
      await page.clock.runFor(60); // the empty query's own run shows the sheet
      release();
      await done;
      await page.clock.resume();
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

describe('Enter and Ctrl+C right after typing', () => {
  // The page lands on the favourites, with this old favourite selected: what a key pressed
  // too early used to act on.
  const OLD_FAVOURITE = '\u2605';
  const withFavourite = (server) => server.invoke('pick', { ch: OLD_FAVOURITE, keep: false });
  // The characters whose whole names are the queries: "latin small letter sharp s" and
  // "snowman" come first among the characters named with the query's words.
  const SHARP_S = '\u00DF';
  const SNOWMAN = '\u2603';

  // The "pick" and "copy" calls the page makes from now on, in order.
  function watchActions(page) {
    const calls = [];
    page.on('request', (r) => {
      const name = new URL(r.url()).pathname.replace('/invoke/', '');
      if (name === 'pick' || name === 'copy') calls.push({ name, args: r.postDataJSON() });
    });
    return calls;
  }
  const actionSent = (page) => page.waitForRequest((r) => /\/invoke\/(pick|copy)$/.test(r.url()));

  // Each key, then the time that passes on the page's clock before the next.
  const typedApart = (text, ms) => async (page) => {
    for (const key of text) {
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      await page.clock.runFor(ms);
    }
  };
  const pasted = (text, ms) => async (page) => {
    await page.keyboard.insertText(text);
    await page.clock.runFor(ms);
  };

  // type: how the query gets into the box; key: pressed at once afterwards; expected: the
  // one call the page makes.
  const cases = [
    { what: 'keys typed 30 ms apart, then Enter at once, pick the first result',
      type: typedApart('sharp s', 30), key: 'Enter', expected: { name: 'pick', args: { ch: SHARP_S, keep: false } } },
    { what: 'a paste, then Enter 50 ms later, picks the first result',
      type: pasted('snowman', 50), key: 'Enter', expected: { name: 'pick', args: { ch: SNOWMAN, keep: false } } },
    { what: 'Shift+Enter at once picks the first result and keeps the panel',
      type: typedApart('snowman', 10), key: 'Shift+Enter', expected: { name: 'pick', args: { ch: SNOWMAN, keep: true } } },
    { what: 'Ctrl+C at once copies the first result',
      type: typedApart('sharp s', 30), key: 'Control+c', expected: { name: 'copy', args: { ch: SHARP_S } } },
  ];
  for (const { what, type, key, expected } of cases) {
    test(what, async () => {
      await withPanel(clocked, { before: withFavourite }, async (page) => {
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
        assert.deepEqual(await cellTexts(page), [OLD_FAVOURITE]);
        const calls = watchActions(page);
        const sent = actionSent(page);
        await type(page);
        await page.keyboard.press(key);
        await page.clock.runFor(60); // the typing pause ends, whatever the key did to it
        await sent;
        assert.deepEqual(calls, [expected], what);
        await page.clock.resume();
      });
    });
  }

  // Holds the page's searches until release() and says when each answer was handed over.
  async function holdSearches(page, { fail = false } = {}) {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let delivered;
    const handedOver = new Promise((resolve) => { delivered = resolve; });
    await page.route('**/invoke/search', async (route) => {
      const response = fail ? null : await route.fetch();
      await held;
      if (fail) {
        await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('the search broke') });
      } else {
        await route.fulfill({ response });
      }
      delivered();
    });
    return { release, handedOver };
  }

  test('Enter while the answer is on its way waits for it and picks its first result', async () => {
    await withStillClock(async (page, server) => {
      await withFavourite(server); // counted before the page's own picks, shown or not
      const { release, handedOver } = await holdSearches(page);
      const calls = watchActions(page);
      const asked = page.waitForRequest((r) => r.url().endsWith('/invoke/search'));
      await typedApart('sharp s', 30)(page);
      await page.clock.runFor(60);
      await asked;
      const sent = actionSent(page);
      await page.keyboard.press('Enter');
      release();
      await handedOver;
      await sent;
      assert.deepEqual(calls, [{ name: 'pick', args: { ch: SHARP_S, keep: false } }]);
    });
  });

  // The search the key waits for does not answer in a usable way; the key then acts on
  // nothing. Afterwards Ctrl+C copies what the grid shows, and that copy is the first
  // call the page makes: nothing was picked before it.
  const letDown = [
    { what: 'the search fails', fail: true,
      meanwhile: async (page, release, handedOver) => {
        const failed = page.waitForEvent('pageerror');
        release();
        await handedOver;
        await failed; // the failure has reached the page and its waiting key
      },
      copied: OLD_FAVOURITE },
    { what: 'the answer takes longer than 2 s', fail: false,
      meanwhile: async (page, release, handedOver) => {
        await page.clock.runFor(2000);
        release();
        await handedOver;
        await page.waitForFunction((c) => document.querySelector('#grid .cell')?.textContent === c, SHARP_S);
      },
      copied: SHARP_S },
    { what: 'Escape comes before the answer', fail: false,
      meanwhile: async (page, release, handedOver) => {
        await page.keyboard.press('Escape');
        release();
        await handedOver;
        await page.waitForFunction((c) => document.querySelector('#grid .cell')?.textContent === c, SHARP_S);
      },
      copied: SHARP_S },
  ];
  for (const { what, fail, meanwhile, copied } of letDown) {
    test(`Enter picks nothing when ${what}`, async () => {
      await withPanel(clocked, { before: withFavourite }, async (page) => {
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
        const { release, handedOver } = await holdSearches(page, { fail });
        const calls = watchActions(page);
        await typedApart('sharp s', 30)(page);
        await page.keyboard.press('Enter');
        await page.clock.runFor(60); // the typing pause ends, whatever Enter did to it
        await meanwhile(page, release, handedOver);
        await page.clock.resume();
        const sent = actionSent(page);
        await page.keyboard.press('Control+c');
        await sent;
        assert.deepEqual(calls, [{ name: 'copy', args: { ch: copied } }], what);
      });
    });
  }
});
