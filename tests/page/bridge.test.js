// The page bridge (ui/bridge.js): window.charvex over the development server's transport in
// the real page, and over a plain message channel (the shape of WebView2's web messages)
// played by the test.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEV, ROOT, openPage, startBrowser, startServer } from './harness.js';

// A call the bridge never settles would hang the run: fail it instead.
const BOUNDED = { timeout: 30000 };

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// What the command gives for the call without any shell or bridge.
function invokeDirectly(name, argsJson) {
  const config = mkdtempSync(path.join(tmpdir(), 'charvex-invoke-'));
  try {
    const out = execFileSync(DEV, ['invoke', name, argsJson, '--config-dir', config], {
      encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    });
    return { resolved: JSON.parse(out) };
  } catch (error) {
    if (error.status !== 1) throw error;
    return { rejected: error.stderr.replace(/\n$/, ''), type: 'string' };
  } finally {
    rmSync(config, { recursive: true, force: true });
  }
}

function invokeInPage(page, name, argsJson) {
  return page.evaluate(([n, a]) => window.charvex.invoke(n, JSON.parse(a)).then(
    (value) => ({ resolved: value }),
    (reason) => ({ rejected: reason, type: typeof reason }),
  ), [name, argsJson]);
}

describe('over the development server', () => {
  let server;
  let page;
  before(async () => {
    server = await startServer();
    page = await openPage(browser, server);
  });
  after(async () => {
    await page.close();
    await server.stop();
  });

  const badHotkey = { hotkey: 'Ctrl+Alt+Nowhere', insert_mode: 'type', sheets: null };
  const cases = [
    { what: 'a command that succeeds resolves with its result', name: 'favourites', args: '{}' },
    { what: 'an argument of the wrong type rejects with the error text', name: 'set_pinned', args: '{"on": "yes"}' },
    { what: 'a missing argument rejects with the error text', name: 'pick', args: '{"keep": false}' },
    { what: 'a hotkey that cannot be read rejects with the error text', name: 'save_settings', args: JSON.stringify({ settings: badHotkey }) },
    { what: 'an unknown command rejects with the error text', name: 'no_such_command', args: '{}' },
  ];
  for (const { what, name, args } of cases) {
    test(what, BOUNDED, async () => {
      assert.deepEqual(await invokeInPage(page, name, args), invokeDirectly(name, args));
    });
  }

  test('the page gets the bridge file that ui/ holds', async () => {
    const served = await page.evaluate(() => fetch('/bridge.js').then((r) => r.text()));
    assert.equal(served, readFileSync(path.join(ROOT, 'ui/bridge.js'), 'utf8'));
  });

  test('listeners hear events until they stop, and the transport stays hidden', BOUNDED, async () => {
    const stopped = await page.evaluate(() => {
      window.heard = { kept: [], stopped: [] };
      window.charvex.listen('panel-opened', (payload) => window.heard.kept.push(payload));
      const stop = window.charvex.listen('panel-opened', (payload) => window.heard.stopped.push(payload));
      stop();
      return typeof stop;
    });
    assert.equal(stopped, 'function');
    await server.openPanel();
    await page.waitForFunction(() => window.heard.kept.length === 1);
    assert.deepEqual(await page.evaluate(() => window.heard), { kept: [null], stopped: [] });
    assert.equal(await page.evaluate(() => 'charvexTransport' in window), false);
  });
});

describe('over a message channel', () => {
  let bridgeText;
  let page;
  before(async () => {
    bridgeText = readFileSync(path.join(ROOT, 'ui/bridge.js'), 'utf8');
    page = await browser.context.newPage();
  });
  after(async () => { await page.close(); });

  // A fresh document whose "shell" records what the bridge posts and answers through
  // window.shell.send; `shape` chooses what the transport offers.
  async function freshBridge(shape = 'messages') {
    await page.setContent('<!doctype html><title>bridge</title>');
    await page.evaluate((kind) => {
      window.shell = { posted: [], receiver: null, ready: 0, send(message) { this.receiver(message); } };
      window.addEventListener('charvex-bridge-ready', () => { window.shell.ready += 1; });
      if (kind === 'messages') {
        window.charvexTransport = {
          post: (message) => window.shell.posted.push(message),
          receive: (handler) => { window.shell.receiver = handler; },
        };
      } else if (kind === 'failing post') {
        window.charvexTransport = {
          post: () => { throw new Error('the host is gone'); },
          receive: (handler) => { window.shell.receiver = handler; },
        };
      }
    }, shape);
    await page.addScriptTag({ content: bridgeText });
  }

  // run: in the page, after a fresh bridge; returns what the page saw.
  const cases = [
    {
      what: 'a call is posted with its own id and resolves with its answer',
      run: async () => {
        const answer = window.charvex.invoke('favourites', {});
        window.shell.send({ id: window.shell.posted[0].id, ok: true, value: ['\u2192'] });
        return { posted: window.shell.posted, value: await answer };
      },
      expected: { posted: [{ id: 1, name: 'favourites', args: {} }], value: ['\u2192'] },
    },
    {
      what: 'a call without arguments posts an empty object',
      run: async () => {
        const answer = window.charvex.invoke('boot');
        window.shell.send({ id: 1, ok: true, value: null });
        return { posted: window.shell.posted, value: await answer };
      },
      expected: { posted: [{ id: 1, name: 'boot', args: {} }], value: null },
    },
    {
      what: 'answers in another order reach their own calls',
      run: async () => {
        const first = window.charvex.invoke('search', { query: 'a' });
        const second = window.charvex.invoke('search', { query: 'b' });
        window.shell.send({ id: 2, ok: true, value: 'answer to b' });
        window.shell.send({ id: 1, ok: true, value: 'answer to a' });
        return [await first, await second];
      },
      expected: ['answer to a', 'answer to b'],
    },
    {
      what: 'a failed call rejects with the error text itself',
      run: async () => {
        const answer = window.charvex.invoke('set_pinned', { on: 'yes' });
        window.shell.send({ id: 1, ok: false, value: 'command set_pinned: argument on must be a boolean' });
        return answer.then(() => 'resolved', (reason) => [typeof reason, reason]);
      },
      expected: ['string', 'command set_pinned: argument on must be a boolean'],
    },
    {
      what: 'messages that are neither answers nor events are ignored',
      run: async () => {
        const answer = window.charvex.invoke('favourites');
        for (const stray of [null, 7, 'text', { id: 99, ok: true, value: 'nobody asked' }, { event: 3 }]) {
          window.shell.send(stray);
        }
        window.shell.send({ id: 1, ok: true, value: [] });
        return answer;
      },
      expected: [],
    },
    {
      what: 'events reach every listener with their payload until it stops',
      run: async () => {
        const heard = [];
        window.charvex.listen('panel-opened', (payload) => heard.push(['a', payload]));
        const stop = window.charvex.listen('panel-opened', (payload) => heard.push(['b', payload]));
        window.charvex.listen('other', (payload) => heard.push(['other', payload]));
        window.shell.send({ event: 'panel-opened', payload: { n: 1 } });
        stop();
        window.shell.send({ event: 'panel-opened', payload: { n: 2 } });
        return heard;
      },
      expected: [['a', { n: 1 }], ['b', { n: 1 }], ['a', { n: 2 }]],
    },
    {
      what: 'a listener that throws does not keep the event from the next',
      run: async () => {
        const heard = [];
        window.charvex.listen('panel-opened', () => { throw new Error('broken listener'); });
        window.charvex.listen('panel-opened', () => heard.push('second'));
        window.shell.send({ event: 'panel-opened', payload: null });
        return heard;
      },
      expected: ['second'],
    },
    {
      what: 'the bridge announces itself once and hides the transport',
      run: async () => [window.shell.ready, 'charvexTransport' in window, typeof window.charvex.invoke],
      expected: [1, false, 'function'],
    },
    {
      what: 'a transport that cannot post rejects the call with its reason as text',
      shape: 'failing post',
      run: async () => window.charvex.invoke('favourites').then(() => 'resolved', (reason) => [typeof reason, reason]),
      expected: ['string', 'the host is gone'],
    },
    {
      what: 'without a transport every call rejects with a text saying so',
      shape: 'none',
      run: async () => window.charvex.invoke('favourites').then(() => 'resolved', (reason) => [typeof reason, reason]),
      expected: ['string', 'the shell gave the page no transport'],
    },
  ];
  for (const { what, shape, run, expected } of cases) {
    test(what, BOUNDED, async () => {
      await freshBridge(shape);
      assert.deepEqual(await page.evaluate(run), expected);
    });
  }
});
