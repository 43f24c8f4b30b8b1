// How entries are drawn and named: the form to draw ("d") beside the text to insert ("c"),
// sequences of several code points (flags, keycaps, toned emoji), and a preview too long
// for the footer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { gridSettled, screenshot, startBrowser, waitForRecord, withPanel } from './harness.js';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const VS15 = '\uFE0E'; // text presentation
const VS16 = '\uFE0F'; // emoji presentation
const codes = (text) => [...text].map((c) => `U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`).join(' ');

// The pick and copy calls the page makes, with their arguments.
function watchCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    const name = new URL(r.url()).pathname.replace('/invoke/', '');
    if (name === 'copy' || name === 'pick') calls.push({ name, args: r.postDataJSON() });
  });
  return calls;
}

// Searches and waits until the first cell shows `drawn`.
async function searchFor(page, query, drawn) {
  await page.fill('#search', query);
  await page.waitForFunction((want) => document.querySelector('#grid .cell')?.textContent === want, drawn);
  await gridSettled(page);
}

describe('the form drawn and the text inserted', () => {
  // An arrow with both a text and an emoji form, drawn as text, and the same drawn as emoji.
  const cases = [
    { what: 'text presentation', selector: VS15 },
    { what: 'emoji presentation', selector: VS16 },
  ];
  for (const { what, selector } of cases) {
    test(`an entry drawn in its ${what} is inserted and copied without the selector`, async () => {
      await withPanel(browser, {}, async (page, server) => {
        // The answer as the backend gives it, with the form to draw that the sheet asks for.
        await page.route('**/invoke/search', async (route) => {
          const response = await route.fetch();
          const entries = await response.json();
          const arrow = entries.find((entry) => entry.c === '\u2194');
          assert.ok(arrow, 'the search finds \u2194');
          arrow.d = arrow.c + selector;
          await route.fulfill({ response, json: [arrow] });
        });
        const calls = watchCalls(page);
        const drawn = '\u2194' + selector;
        await searchFor(page, 'left right arrow', drawn);
        assert.equal(await page.textContent('#preview .glyph'), drawn, `${what}: the preview draws it too`);
        assert.match(await page.textContent('#preview'), /\u00B7  U\+2194$/, `${what}: one code point`);
        await page.keyboard.press('Control+c');
        await page.waitForSelector('#copied:not([hidden])');
        assert.equal(await page.textContent('#copied'), `Copied  ${drawn}`);
        const from = (await server.recorded()).length;
        await page.keyboard.press('Enter');
        const log = await waitForRecord(server, 'type \u2194', from);
        assert.ok(!log.some((line) => line.includes(selector)), `${what}: ${JSON.stringify(log)}`);
        assert.deepEqual(calls.map((call) => call.args.ch), ['\u2194', '\u2194'], what);
      });
    });
  }
});

describe('sequences', () => {
  // Entries of several code points as the search gives them: the first code point in "u".
  const SEQUENCES = [
    { c: '\u{1F1E9}\u{1F1EA}', n: 'flag: germany', u: 0x1F1E9, k: false },
    { c: '#\uFE0F\u20E3', n: 'keycap: #', u: 0x23, k: false },
    { c: '\u{1F44D}\u{1F3FD}', n: 'thumbs up: medium skin tone', u: 0x1F44D, k: false },
  ];
  test('show every code point in the tooltip and the preview, and are inserted whole', async () => {
    await withPanel(browser, {}, async (page, server) => {
      await page.route('**/invoke/search', (route) => route.fulfill({ json: SEQUENCES }));
      await searchFor(page, 'sequences', SEQUENCES[0].c);
      for (const [index, entry] of SEQUENCES.entries()) {
        const cell = page.locator('#grid .cell').nth(index);
        assert.equal(await cell.textContent(), entry.c, entry.n);
        assert.equal(await cell.getAttribute('data-tip'), `${entry.n}  ${codes(entry.c)}`, entry.n);
        await cell.hover();
        assert.equal(await page.textContent('#preview'), `${entry.c}  ${entry.n}  \u00B7  ${codes(entry.c)}`, entry.n);
      }
      assert.equal(codes(SEQUENCES[0].c), 'U+1F1E9 U+1F1EA');
      await screenshot(page, 'sequences');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      const from = (await server.recorded()).length;
      await page.keyboard.press('Enter');
      await waitForRecord(server, `type ${SEQUENCES[2].c}`, from);
    });
  });
});

describe('a preview too long for the footer', () => {
  // The longest names of Unicode, found by their whole name; with fake fonts that draw
  // ASCII alone, the note that no font shows the character stands before the name.
  const LONG = 'arabic ligature uighur kirghiz yeh with hamza above with alef maksura isolated form';
  const cases = [
    { what: 'of a character no installed font shows', query: LONG, code: 'U+FBF9', serverArgs: ['--font-coverage', '0020-007E'] },
    { what: 'of a character drawn', query: LONG, code: 'U+FBF9', serverArgs: [] },
  ];
  for (const { what, query, code, serverArgs } of cases) {
    test(`${what} cuts the name and keeps the code point whole`, async () => {
      await withPanel(browser, { serverArgs }, async (page) => {
        await page.fill('#search', query);
        await page.waitForFunction((want) => document.getElementById('preview').textContent.endsWith(want), code);
        // Where the code point's text is laid out, against what the preview shows.
        const seen = await page.evaluate((want) => {
          const preview = document.getElementById('preview');
          const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
          let node = walker.nextNode();
          while (node && !node.textContent.includes(want)) node = walker.nextNode();
          const range = document.createRange();
          const start = node.textContent.lastIndexOf(want);
          range.setStart(node, start);
          range.setEnd(node, start + want.length);
          const text = range.getBoundingClientRect();
          // The boxes that clip it: every one from its parent up to the preview.
          let visible = preview.getBoundingClientRect().right;
          for (let box = node.parentElement; box !== preview.parentElement; box = box.parentElement) {
            const frame = box.getBoundingClientRect();
            visible = Math.min(visible, frame.left + box.clientLeft + box.clientWidth);
          }
          const hints = document.getElementById('hints').getBoundingClientRect();
          return { right: text.right, visible, hints: hints.left, cut: preview.scrollWidth > preview.clientWidth };
        }, code);
        assert.ok(seen.right <= seen.visible + 0.5, `${what}: ${JSON.stringify(seen)}`);
        assert.ok(seen.right <= seen.hints, `${what}: clear of the hints, ${JSON.stringify(seen)}`);
        const name = await page.$eval('#preview', (p) => {
          const part = [...p.children].find((child) => child.textContent.includes('uighur'));
          return part ? part.scrollWidth > part.clientWidth && getComputedStyle(part).textOverflow : null;
        });
        assert.equal(name, 'ellipsis', `${what}: the name is the part cut, with an ellipsis`);
        await screenshot(page, `preview-long-${serverArgs.length > 0 ? 'no-font' : 'font'}`);
      });
    });
  }
});

describe('as the backend gives them', () => {
  test('a character with both forms is drawn as text in name results, as emoji on the Emoji sheet, and inserted bare', async () => {
    await withPanel(browser, { before: (server) => server.invoke('set_sheets', { ids: ['arrows', 'emoji'] }) }, async (page, server) => {
      await searchFor(page, 'left right arrow', '\u2194' + VS15);
      const from = (await server.recorded()).length;
      await page.keyboard.press('Enter');
      const log = await waitForRecord(server, 'type \u2194', from);
      assert.ok(!log.some((line) => line.includes(VS15)), JSON.stringify(log));
      await page.click('#tabs button:text-is("Emoji")');
      await gridSettled(page);
      // The thermometer (U+1F321) is drawn as text unless asked for as emoji.
      const thermometer = page.locator('#grid .cell[data-tip^="thermometer  U+1F321"]');
      assert.equal(await thermometer.textContent(), '\u{1F321}' + VS16);
      await screenshot(page, 'emoji-sheet-presentation');
    });
  });

  test('"flag germany" finds the flag, named with both its code points, and inserts it whole', async () => {
    await withPanel(browser, {}, async (page, server) => {
      const flag = '\u{1F1E9}\u{1F1EA}';
      await searchFor(page, 'flag germany', flag);
      assert.equal(await page.getAttribute('#grid .cell:first-child', 'data-tip'), 'flag: germany  U+1F1E9 U+1F1EA');
      assert.equal(await page.textContent('#preview'), `${flag}  flag: germany  \u00B7  U+1F1E9 U+1F1EA`);
      const from = (await server.recorded()).length;
      await page.keyboard.press('Enter');
      await waitForRecord(server, `type ${flag}`, from);
    });
  });
});
