// Starts what the page tests need, each run on its own: `charvex-dev serve` on a free
// loopback port with a fresh store, and headless Chromium with a fresh profile.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(import.meta.dirname, '../..');
export const DEV = process.env.CHARVEX_DEV ?? path.join(ROOT, 'build/dev/tools/charvex-dev');
const CHROMIUM = process.env.CHARVEX_CHROMIUM ?? '/usr/bin/chromium';
export const SCREENSHOTS = process.env.CHARVEX_SCREENSHOTS ?? path.join(ROOT, 'build/dev/screenshots');

export const PANEL = { width: 620, height: 460 };

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// `charvex-dev serve` with its own store folder; `extra` adds flags such as --refuse-hotkey.
export async function startServer(extra = []) {
  const configDir = mkdtempSync(path.join(tmpdir(), 'charvex-page-store-'));
  const child = spawn(DEV, ['serve', '--port', '0', '--config-dir', configDir, ...extra], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      seen += text;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`charvex-dev serve ended with ${code}: ${seen}`)));
    child.on('error', reject);
  });
  const post = async (route, body) => {
    const response = await fetch(url + route, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body ?? {}),
    });
    return { status: response.status, value: await response.json() };
  };
  return {
    url,
    configDir,
    // The fake desktop's record of requests, one line each ("hide", "type é", ...).
    async recorded() {
      return (await fetch(url + '/recorded')).json();
    },
    // Calls a command directly, bypassing the page.
    async invoke(name, args) {
      const { status, value } = await post('/invoke/' + name, args);
      if (status !== 200) throw new Error(`${name} failed: ${JSON.stringify(value)}`);
      return value;
    },
    // Opens the panel as the hotkey does; the page hears "panel-opened".
    async openPanel() {
      const { status, value } = await post('/emit/panel-opened');
      if (status !== 200) throw new Error(`panel-opened failed: ${JSON.stringify(value)}`);
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
      rmSync(configDir, { recursive: true, force: true });
    },
  };
}

// `extra`: more Chromium flags, such as host resolver rules.
export async function startBrowser(extra = []) {
  const profile = mkdtempSync(path.join(tmpdir(), 'charvex-page-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extra],
    viewport: PANEL,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page showing the panel from `server`, once "boot" has filled it.
export async function openPage(browser, server) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.errors = errors;
  // Events reach only a page whose event stream is open: the server waits a moment for a
  // page that is still opening it, which a busy machine can outlast.
  const listening = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
  await page.goto(server.url + '/index.html');
  await page.waitForFunction(() => document.querySelectorAll('#tabs button').length > 0);
  await listening;
  return page;
}

// One server and one page for a test, with a fresh store each time.
export async function withPanel(browser, options, body) {
  const server = await startServer(options.serverArgs ?? []);
  let page = null;
  try {
    if (options.before) await options.before(server);
    page = await openPage(browser, server);
    await body(page, server);
  } finally {
    if (page) await page.close();
    await server.stop();
  }
}

// Waits until the fake desktop's record holds `line` after the first `from` lines.
export async function waitForRecord(server, line, from = 0) {
  for (let tries = 0; tries < 200; tries += 1) {
    const log = await server.recorded();
    if (log.slice(from).includes(line)) return log.slice(from);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`"${line}" never recorded; got ${JSON.stringify((await server.recorded()).slice(from))}`);
}

export async function screenshot(page, name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, name + '.png') });
}

// Page-side probes.
export const tabLabels = (page) => page.$$eval('#tabs button', (buttons) => buttons.map((b) => b.textContent));
export const activeTab = (page) => page.$eval('#tabs button.active', (button) => button.textContent);
export const cellTexts = (page) => page.$$eval('#grid .cell', (cells) => cells.map((c) => c.textContent));
export const selectedIndex = (page) =>
  page.$eval('#grid', (grid) => [...grid.children].findIndex((c) => c.classList.contains('sel')));
export const gridCount = (page) => page.$eval('#grid', (grid) => grid.children.length);
export const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

// Waits until the grid has stopped growing: every chunk is painted.
export async function gridSettled(page) {
  // Evaluated in the page so the promise is awaited: the grid has settled once two frames
  // in a row add no cell.
  await page.evaluate(async () => {
    const grid = document.getElementById('grid');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (;;) {
      const before = grid.children.length;
      await frame();
      await frame();
      if (grid.children.length === before) return;
    }
  });
}
