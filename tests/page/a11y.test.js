// The panel as assistive technology and the system's display settings meet it: the
// accessibility tree Chromium builds (roles, names, the search box's active descendant,
// the count of results read out), focus rings, high contrast, no motion and 200 % zoom.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  PANEL, SCREENSHOTS, gridSettled, screenshot, startBrowser, withPanel,
} from './harness.js';
import { SHEET_RANGES, nameOf, namedCodePoints } from './unicode_data.js';

const ARROWS = namedCodePoints(SHEET_RANGES.arrows);
const ACCENT = 'rgb(99, 102, 241)'; // --accent, #6366f1

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// Chromium's own accessibility tree, through the DevTools protocol: what a screen reader
// is handed, not what the page's attributes say.
async function axTree(page) {
  const session = await page.context().newCDPSession(page);
  const node = async (selector) => {
    const { root } = await session.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { node: dom } = await session.send('DOM.describeNode', { nodeId });
    return axOf(dom.backendNodeId);
  };
  const axOf = async (backendNodeId) => {
    const { nodes } = await session.send('Accessibility.getPartialAXTree',
      { backendNodeId, fetchRelatives: false });
    return nodes[0];
  };
  const property = (ax, name) => (ax.properties ?? []).find((p) => p.name === name);
  return {
    node,
    property,
    // The accessible name of the element the search box names as its active descendant.
    async activeDescendantName() {
      await session.send('DOM.getDocument', { depth: 0 });
      const search = await node('#search');
      const relation = property(search, 'activedescendant');
      if (!relation) return null;
      const target = await axOf(relation.value.relatedNodes[0].backendDOMNodeId);
      return target.name.value;
    },
    detach: () => session.detach(),
  };
}

const searchAnswer = (page, query) => page.waitForResponse(
  (r) => r.url().endsWith('/invoke/search') && r.request().postDataJSON().query === query);

async function search(page, query) {
  const answer = searchAnswer(page, query);
  await page.fill('#search', query);
  return (await answer).json();
}

describe('the accessibility tree', () => {
  test('the tabs are a tablist whose current tab alone is selected', async () => {
    await withPanel(browser, {}, async (page) => {
      const tablist = page.getByRole('tablist', { name: 'Sheets' });
      for (const label of ['Arrows', 'Math']) {
        await page.click(`#tabs button:text-is("${label}")`);
        const selected = tablist.getByRole('tab', { selected: true });
        assert.equal(await selected.count(), 1, label);
        assert.equal(await selected.textContent(), label);
        assert.ok(await tablist.getByRole('tab', { selected: false }).count() > 10,
          'the other tabs are tabs too, not selected');
      }
    });
  });

  test('the grid is a listbox of options named by their characters\' names', async () => {
    await withPanel(browser, {}, async (page) => {
      const listbox = page.getByRole('listbox', { name: 'Characters' });
      await gridSettled(page);
      assert.equal(await listbox.getByRole('option').count(), ARROWS.length);
      const snapshot = await listbox.ariaSnapshot();
      for (const cp of ARROWS.slice(0, 5)) {
        assert.match(snapshot, new RegExp(`- option "${nameOf(cp)}"`), nameOf(cp));
      }
      assert.match(snapshot, new RegExp(`- option "${nameOf(ARROWS[0])}" \\[selected\\]`));
      assert.equal(await listbox.getByRole('option', { selected: true }).count(), 1);
    });
  });

  test('a cell found through an alias is named by its name and the alias', async () => {
    await withPanel(browser, {}, async (page) => {
      await search(page, 'lambda');
      // λ's name spells "lamda"; the word that found it is Unicode's informative alias.
      await page.getByRole('option', { name: 'greek small letter lamda (lambda)', exact: true })
        .waitFor();
      assert.equal(await page.getByRole('option',
        { name: 'latin small letter lambda with stroke', exact: true }).count(), 1);
    });
  });

  test('the search box\'s active descendant follows the arrow keys', async () => {
    await withPanel(browser, {}, async (page) => {
      await gridSettled(page);
      const ax = await axTree(page);
      const cols = await page.$eval('#grid',
        (grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
      const last = ARROWS.length - 1;
      // key: pressed in the search box; index: the selected entry of the Arrows sheet after it.
      const cases = [
        { what: 'the first cell at the start', key: null, index: 0 },
        { what: 'ArrowRight moves to the next cell', key: 'ArrowRight', index: 1 },
        { what: 'ArrowDown moves a row down', key: 'ArrowDown', index: 1 + cols },
        { what: 'ArrowLeft moves back one cell', key: 'ArrowLeft', index: cols },
        { what: 'End reaches the last cell', key: 'End', index: last },
        { what: 'Home goes back to the first', key: 'Home', index: 0 },
      ];
      try {
        for (const { what, key, index } of cases) {
          if (key) await page.keyboard.press(key);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'search', what);
          assert.equal(await ax.activeDescendantName(), nameOf(ARROWS[index]), what);
        }
        // While the settings hide the grid, the box points at nothing.
        await page.click('#settings-toggle');
        assert.equal(await ax.activeDescendantName(), null, 'settings open');
        await page.keyboard.press('Escape');
        assert.equal(await ax.activeDescendantName(), nameOf(ARROWS[0]), 'settings closed');
        await search(page, 'zzzqq');
        await page.waitForSelector('#grid .empty');
        assert.equal(await ax.activeDescendantName(), null, 'no results, nothing to point at');
        const box = await ax.node('#search');
        assert.equal(box.role.value, 'combobox');
        assert.equal(box.name.value, 'Search characters');
      } finally {
        await ax.detach();
      }
    });
  });

  test('a polite live region says how many results each search found', async () => {
    await withPanel(browser, {}, async (page) => {
      // expected: the text read out, given the backend's answer.
      const cases = [
        { query: 'eszett', expected: () => '1 result' },
        { query: 'zzzqq', expected: () => 'no results' },
        { query: 'leftwards arrow', expected: (answer) => `${answer.length} results` },
        { query: 'a', expected: () => '500 results' },
      ];
      const ax = await axTree(page);
      try {
        const region = await ax.node('#result-count');
        assert.equal(region.role.value, 'status');
        assert.equal(ax.property(region, 'live').value.value, 'polite');
        for (const { query, expected } of cases) {
          const answer = await search(page, query);
          await page.waitForFunction((want) =>
            document.getElementById('result-count').textContent === want, expected(answer));
          assert.ok(answer.length > 1 || query !== 'leftwards arrow', 'several results');
        }
        // Heard, never seen: the region takes no room on screen.
        const box = await page.$eval('#result-count', (el) => {
          const r = el.getBoundingClientRect();
          return { width: r.width, height: r.height };
        });
        assert.ok(box.width <= 1 && box.height <= 1, JSON.stringify(box));
      } finally {
        await ax.detach();
      }
    });
  });

  test('every control of the settings is named, and the toggles say their state', async () => {
    await withPanel(browser, {}, async (page) => {
      const toggle = page.getByRole('button', { name: 'Settings' });
      assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
      await toggle.click();
      assert.equal(await page.getByRole('button', { name: 'Settings', expanded: true }).count(), 1);
      const named = [
        ['textbox', 'Hotkey'], ['combobox', 'Insert by'], ['button', 'Reset favourites'],
        ['textbox', 'Filter sheets'], ['group', 'Sheets'], ['group', 'Everyday'],
        ['checkbox', 'Arrows'],
      ];
      for (const [role, name] of named) {
        assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} "${name}"`);
      }
      assert.equal(await page.getByRole('checkbox', { name: 'Arrows' }).isChecked(), true);
      await page.keyboard.press('Escape');
      assert.equal(await page.getByRole('button', { name: /pin/, pressed: false }).count(), 1);
      await page.click('#pin');
      assert.equal(await page.getByRole('button', { name: /pin/, pressed: true }).count(), 1);
    });
  });
});

describe('focus rings', () => {
  test('a control reached by the keyboard shows a ring in the accent colour', async () => {
    await withPanel(browser, {}, async (page) => {
      await page.click('#settings-toggle');
      await page.focus('#sheet-filter');
      // keys: pressed from the sheet filter; selector: the control they reach; ring: the
      // element that draws its ring, when not the control itself (a skin tone's radio
      // button is drawn by its label).
      const cases = [
        { keys: ['Tab'], selector: '#sheet-list input[type="checkbox"]' },
        { keys: ['Shift+Tab'], selector: '#clear-favs' },
        { keys: ['Shift+Tab', 'Shift+Tab'], selector: '#skin-tone input:checked', ring: 'label' },
        { keys: ['Shift+Tab', 'Shift+Tab', 'Shift+Tab'], selector: '#insert-mode' },
      ];
      for (const { keys, selector, ring: drawnBy } of cases) {
        await page.focus('#sheet-filter');
        for (const key of keys) await page.keyboard.press(key);
        const ring = await page.evaluate(({ sel, by }) => {
          const el = document.activeElement;
          const style = getComputedStyle(by ? el.closest(by) : el);
          return {
            reached: el === document.querySelector(sel),
            style: style.outlineStyle,
            width: style.outlineWidth,
            colour: style.outlineColor,
          };
        }, { sel: selector, by: drawnBy });
        assert.ok(ring.reached, `${keys} reaches ${selector}`);
        assert.deepEqual(ring, { reached: true, style: 'solid', width: '2px', colour: ACCENT }, selector);
      }
      // Text fields show their focus by the border, as the search box does.
      await page.focus('#sheet-filter');
      assert.equal(await page.$eval('#sheet-filter', (el) => getComputedStyle(el).borderTopColor), ACCENT);
      await screenshot(page, 'settings-focus-ring');
    });
  });
});

// The pixel of the screenshot at (x, y), read back by a blank page's canvas.
async function pixels(page, points) {
  const png = (await page.screenshot()).toString('base64');
  const reader = await browser.context.newPage();
  try {
    return await reader.evaluate(async ({ data, points: at }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return at.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    }, { data: png, points });
  } finally {
    await reader.close();
  }
}

const distance = (one, other) => one.reduce((sum, value, i) => sum + Math.abs(value - other[i]), 0);

describe('high contrast', () => {
  test('with forced colours the selected cell still stands out from the others', async () => {
    await withPanel(browser, {}, async (page) => {
      try {
        for (const forcedColors of ['none', 'active']) {
          await page.emulateMedia({ forcedColors });
          await gridSettled(page);
          // A point inside each cell near its left edge, clear of the glyph and the corners.
          const points = await page.$$eval('#grid .cell', (cells) => cells.slice(0, 3).map((c) => {
            const r = c.getBoundingClientRect();
            return [Math.round(r.left + 3), Math.round(r.top + r.height / 2)];
          }));
          const [selected, second, third] = await pixels(page, points);
          assert.ok(distance(second, third) < 30, `${forcedColors}: unselected cells alike`);
          assert.ok(distance(selected, second) > 150,
            `${forcedColors}: selected ${selected} against ${second}`);
          await screenshot(page, `forced-colors-${forcedColors}`);
        }
      } finally {
        await page.emulateMedia({ forcedColors: 'none' });
      }
    });
  });
});

describe('reduced motion', () => {
  test('nothing in the panel moves by itself, whatever the system asks', async () => {
    await withPanel(browser, {}, async (page) => {
      try {
        for (const motion of ['no-preference', 'reduce']) {
          await page.emulateMedia({ reducedMotion: motion });
          await page.click('#settings-toggle');
          // Every element, shown or hidden: the ids of those with an animation or transition.
          const moving = await page.evaluate(() => [...document.querySelectorAll('*')]
            .filter((element) => {
              const style = getComputedStyle(element);
              const animated = style.animationName !== 'none' && parseFloat(style.animationDuration) > 0;
              const transitions = style.transitionDuration.split(',').some((d) => parseFloat(d) > 0);
              return animated || transitions;
            })
            .map((element) => element.id || element.tagName));
          assert.deepEqual(moving, [], motion);
          await page.click('#settings-toggle');
        }
      } finally {
        await page.emulateMedia({ reducedMotion: 'no-preference' });
      }
    });
  });
});

describe('200 % text scaling', () => {
  // In the page: the text of the panel that is cut off by a box that clips it, or that
  // overlaps other text. Each piece of text is a text node's laid-out line boxes.
  function cutOrOverlapping() {
    const problems = [];
    const texts = [];
    const walker = document.createTreeWalker(document.getElementById('panel'), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent.trim() === '' || node.parentElement.closest('[hidden], .unseen')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) {
        if (line.width === 0) continue;
        // What a scrolled box hides above or below is read by scrolling: only the part of
        // the line in view can overlap anything.
        let top = line.top;
        let bottom = line.bottom;
        for (let box = node.parentElement; box; box = box.parentElement) {
          if (getComputedStyle(box).overflowY === 'visible') continue;
          const clip = box.getBoundingClientRect();
          top = Math.max(top, clip.top + box.clientTop);
          bottom = Math.min(bottom, clip.top + box.clientTop + box.clientHeight);
        }
        if (bottom - top < 1) continue;
        const rect = { left: line.left, right: line.right, top, bottom };
        texts.push({ node, rect });
        for (let box = node.parentElement; box; box = box.parentElement) {
          const style = getComputedStyle(box);
          if (style.overflowX === 'visible') continue;
          const clip = box.getBoundingClientRect();
          const inner = clip.left + box.clientLeft;
          const right = inner + box.clientWidth;
          const scrolls = box.scrollWidth > box.clientWidth + 1;
          if (rect.left < inner - 0.5 || rect.right > right + 0.5 || scrolls) {
            problems.push(`"${node.textContent.trim()}" cut by ${box.id || box.tagName}`);
            break;
          }
        }
      }
    }
    for (let i = 0; i < texts.length; i += 1) {
      for (let j = i + 1; j < texts.length; j += 1) {
        const a = texts[i].rect;
        const b = texts[j].rect;
        if (texts[i].node === texts[j].node) continue;
        const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1
          && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
        if (overlap) problems.push(`"${texts[i].node.textContent.trim()}" overlaps "${texts[j].node.textContent.trim()}"`);
      }
    }
    return problems;
  }

  // Playwright's own screenshot puts its viewport back first; the protocol's keeps the zoom.
  async function zoomedScreenshot(session, name) {
    const { data } = await session.send('Page.captureScreenshot', { format: 'png' });
    mkdirSync(SCREENSHOTS, { recursive: true });
    writeFileSync(path.join(SCREENSHOTS, `${name}.png`), Buffer.from(data, 'base64'));
  }

  test('the settings view and the footer keep all their text whole and apart', async () => {
    await withPanel(browser, {}, async (page) => {
      const session = await page.context().newCDPSession(page);
      try {
        // The panel's window at 200 %: the same device pixels hold half as many CSS pixels.
        await session.send('Emulation.setDeviceMetricsOverride', {
          width: PANEL.width / 2, height: PANEL.height / 2, deviceScaleFactor: 2, mobile: false,
        });
        await page.click('#settings-toggle');
        // The longest status the row holds beside its button.
        await page.click('#clear-favs');
        await page.click('#clear-favs');
        await page.waitForFunction(() =>
          document.getElementById('settings-status').textContent === 'Favourites cleared');
        assert.equal(await page.evaluate(() => innerWidth), PANEL.width / 2);
        assert.deepEqual(await page.evaluate(cutOrOverlapping), []);
        await zoomedScreenshot(session, 'settings-200-percent');
        // Scrolled to its end, the sheet list's text is whole too.
        await page.$eval('#settings', (el) => { el.scrollTop = el.scrollHeight; });
        assert.deepEqual(await page.evaluate(cutOrOverlapping), []);
        await zoomedScreenshot(session, 'settings-200-percent-end');
        await page.keyboard.press('Escape');
        await zoomedScreenshot(session, 'sheet-200-percent');
      } finally {
        await session.send('Emulation.clearDeviceMetricsOverride');
        await session.detach();
      }
    });
  });
});
