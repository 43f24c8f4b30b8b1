// charvex-dev serve is safe to leave running: it answers only its own page on the loopback
// address it serves, takes command bodies only as JSON of a bounded size, and keeps
// answering commands while event streams and slow clients hold connections.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startBrowser, startServer } from './harness.js';

// One HTTP exchange with full control of the headers (fetch would not send a foreign Host).
// `chunks`: the body is sent in these pieces without a length (chunked transfer coding).
function send(server, { method = 'GET', route, headers = {}, body, chunks, setHost = true }) {
  const { port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port, method, path: route, agent: false, setHost,
      headers: { ...(setHost ? { Host: `127.0.0.1:${port}` } : {}), ...headers },
    }, (response) => {
      // An event stream that was let through never ends: its status is the answer.
      if (String(response.headers['content-type']).startsWith('text/event-stream')) {
        request.destroy();
        resolve({ status: response.statusCode, headers: response.headers, body: '' });
        return;
      }
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (piece) => { text += piece; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
      response.on('error', reject);
    });
    // A refused large body is read and thrown away before the answer, so that the client
    // reads the answer rather than a reset connection: any failure counts.
    request.on('error', reject);
    request.setTimeout(30000, () => request.destroy(new Error(`no answer to ${method} ${route}`)));
    if (chunks) {
      for (const piece of chunks) request.write(piece);
      request.end();
    } else {
      request.end(body);
    }
  });
}

const JSON_TYPE = { 'Content-Type': 'application/json' };
const PASTE_SETTINGS = JSON.stringify({ settings: { hotkey: 'Ctrl+Alt+U', insert_mode: 'paste', sheets: null } });
// A pick argument far beyond any character: 2 MiB of "x".
const HUGE_PICK = JSON.stringify({ ch: 'x'.repeat(2 * 1024 * 1024), keep: false });

function stateFile(server) {
  const file = path.join(server.configDir, 'state.json');
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
}

describe('requests from anywhere but the page itself', () => {
  let server;
  let port;
  before(async () => {
    server = await startServer();
    port = Number(new URL(server.url).port);
  });
  after(async () => { await server.stop(); });

  // request(port): what is sent; status: the answer's status. Each refused one would
  // read the typed texts, change the settings or store a huge pick if it got through.
  const refused = [
    { what: 'a foreign Host (DNS rebinding) cannot read the typed texts', status: 403,
      request: () => ({ route: '/recorded', headers: { Host: `rebind.example:${port}` } }) },
    { what: 'a Host that names another port is refused', status: 403,
      request: () => ({ route: '/recorded', headers: { Host: `127.0.0.1:${port + 1}` } }) },
    { what: 'a Host without the port (port 80) is refused', status: 403,
      request: () => ({ route: '/recorded', headers: { Host: '127.0.0.1' } }) },
    { what: 'a name that merely starts with localhost is refused', status: 403,
      request: () => ({ route: '/index.html', headers: { Host: `localhost.rebind.example:${port}` } }) },
    { what: 'a request without a Host is refused', status: 403,
      request: () => ({ route: '/recorded', setHost: false }) },
    { what: 'a foreign Host cannot change the settings', status: 403,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { ...JSON_TYPE, Host: `rebind.example:${port}` } }) },
    { what: 'a foreign Origin cannot change the settings', status: 403,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { ...JSON_TYPE, Origin: 'http://attacker.example' } }) },
    { what: 'a page on another loopback port is a foreign Origin', status: 403,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { ...JSON_TYPE, Origin: `http://127.0.0.1:${port + 1}` } }) },
    { what: 'the opaque Origin "null" (sandboxed frames, local files) is refused', status: 403,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { ...JSON_TYPE, Origin: 'null' } }) },
    { what: 'an https Origin on the same address is another origin', status: 403,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { ...JSON_TYPE, Origin: `https://127.0.0.1:${port}` } }) },
    { what: 'a foreign Origin cannot read the typed texts', status: 403,
      request: () => ({ route: '/recorded', headers: { Origin: 'http://attacker.example' } }) },
    { what: 'a foreign Origin cannot open the event stream', status: 403,
      request: () => ({ route: '/events', headers: { Origin: 'http://attacker.example' } }) },
    { what: 'a foreign Origin cannot open the panel', status: 403,
      request: () => ({ method: 'POST', route: '/emit/panel-opened', body: '{}',
        headers: { ...JSON_TYPE, Origin: 'http://attacker.example' } }) },
    { what: 'a cross-site no-cors read (a script or image tag) is refused', status: 403,
      request: () => ({ route: '/recorded', headers: { 'Sec-Fetch-Site': 'cross-site' } }) },
    { what: 'a CORS preflight from a foreign page is refused', status: 403,
      request: () => ({ method: 'OPTIONS', route: '/invoke/save_settings',
        headers: { Origin: 'http://attacker.example', 'Access-Control-Request-Method': 'POST',
          'Access-Control-Request-Headers': 'content-type' } }) },
    { what: 'a command body sent as text/plain is refused', status: 415,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { 'Content-Type': 'text/plain' } }) },
    { what: 'a form-encoded command body is refused', status: 415,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }) },
    { what: 'a multipart command body is refused', status: 415,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { 'Content-Type': 'multipart/form-data; boundary=x' } }) },
    { what: 'a command body without a type is refused', status: 415,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS }) },
    { what: 'a type that only begins like JSON is refused', status: 415,
      request: () => ({ method: 'POST', route: '/invoke/save_settings', body: PASTE_SETTINGS,
        headers: { 'Content-Type': 'application/jsonp' } }) },
    { what: 'an oversized pick argument with its length given is refused', status: 413,
      request: () => ({ method: 'POST', route: '/invoke/pick', body: HUGE_PICK, headers: JSON_TYPE }) },
    { what: 'an oversized pick argument sent in chunks is refused', status: 413,
      request: () => ({ method: 'POST', route: '/invoke/pick', headers: JSON_TYPE,
        chunks: HUGE_PICK.match(/[^]{1,65536}/g) }) },
  ];

  test('every such request is refused and changes nothing', async () => {
    const stateBefore = stateFile(server);
    const recordedBefore = await server.recorded();
    const wrong = [];
    for (const { what, status, request } of refused) {
      const answer = await send(server, request());
      if (answer.status !== status) wrong.push(`${what}: answered ${answer.status} ${answer.body.slice(0, 80)}`);
      if ('access-control-allow-origin' in answer.headers) wrong.push(`${what}: allowed another origin`);
    }
    assert.deepEqual(wrong, []);
    assert.equal(stateFile(server), stateBefore, 'state.json is untouched');
    const boot = await server.invoke('boot');
    assert.equal(boot.settings.insert_mode, 'type', 'the insert mode is still the default');
    assert.deepEqual(await server.invoke('favourites'), [], 'no pick was counted');
    assert.deepEqual(await server.recorded(), recordedBefore, 'the fake desktop did nothing');
  });

  // The page itself, and a developer who types the address, still get through.
  const accepted = [
    { what: 'the loopback address and port', status: 200,
      request: () => ({ route: '/recorded' }) },
    { what: 'localhost and the port', status: 200,
      request: () => ({ route: '/recorded', headers: { Host: `localhost:${port}` } }) },
    { what: 'an address typed into the browser', status: 200,
      request: () => ({ route: '/index.html', headers: { 'Sec-Fetch-Site': 'none' } }) },
    { what: 'the page loading its own script', status: 200,
      request: () => ({ route: '/app.js', headers: { 'Sec-Fetch-Site': 'same-origin', Origin: `http://127.0.0.1:${port}` } }) },
    { what: 'a command from the page itself', status: 200,
      request: () => ({ method: 'POST', route: '/invoke/favourites', body: '{}',
        headers: { ...JSON_TYPE, Origin: `http://127.0.0.1:${port}`, 'Sec-Fetch-Site': 'same-origin' } }) },
    { what: 'a command from the page opened as localhost', status: 200,
      request: () => ({ method: 'POST', route: '/invoke/favourites', body: '{}',
        headers: { ...JSON_TYPE, Host: `localhost:${port}`, Origin: `http://localhost:${port}` } }) },
    { what: 'a JSON body that names its character set', status: 200,
      request: () => ({ method: 'POST', route: '/invoke/favourites', body: '{}',
        headers: { 'Content-Type': 'application/json; charset=utf-8' } }) },
    { what: 'a JSON type written in capitals', status: 200,
      request: () => ({ method: 'POST', route: '/invoke/favourites', body: '{}',
        headers: { 'Content-Type': 'Application/JSON' } }) },
  ];

  for (const { what, status, request } of accepted) {
    test(`${what} is answered`, async () => {
      const answer = await send(server, request());
      assert.equal(answer.status, status, `${what}: ${answer.body}`);
    });
  }

  test('a large body of ordinary use, every sheet enabled, is taken', async () => {
    const ids = (await server.invoke('boot')).catalogue.map((entry) => entry.id);
    const body = JSON.stringify({ settings: { hotkey: 'Ctrl+Alt+U', insert_mode: 'type', sheets: ids } });
    const answer = await send(server, { method: 'POST', route: '/invoke/save_settings', body, headers: JSON_TYPE });
    assert.equal(answer.status, 200, answer.body);
    assert.deepEqual((await server.invoke('boot')).settings.sheets, ids);
  });
});

describe('a page in the browser from another origin', () => {
  let browser;
  let server;
  let foreign;
  before(async () => {
    server = await startServer();
    // Resolves a foreign name to the loopback address, as DNS rebinding would.
    browser = await startBrowser(['--host-resolver-rules=MAP rebind.test 127.0.0.1']);
    foreign = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  });
  after(async () => {
    await browser.close();
    await server.stop();
    await new Promise((resolve) => foreign.close(resolve));
  });

  test('cannot change the settings, read the record or listen to events', async () => {
    const page = await browser.context.newPage();
    try {
      await page.goto(`http://127.0.0.1:${foreign.address().port}/`);
      const outcome = await page.evaluate(async (target) => {
        const results = {};
        const body = JSON.stringify({ settings: { hotkey: 'Ctrl+Alt+U', insert_mode: 'paste', sheets: null } });
        const attempt = async (name, run) => {
          try {
            results[name] = await run();
          } catch (error) {
            results[name] = 'failed';
          }
        };
        // A simple request needs no preflight: the browser sends it and hides the answer.
        await attempt('no-cors text/plain', async () => (await fetch(target + '/invoke/save_settings', {
          method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body })).type);
        await attempt('cors json', async () => (await fetch(target + '/invoke/save_settings', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body })).status);
        await attempt('read record', async () => (await fetch(target + '/recorded')).status);
        await attempt('event stream', () => new Promise((resolve) => {
          const source = new EventSource(target + '/events');
          source.onopen = () => { source.close(); resolve('open'); };
          source.onerror = () => { source.close(); resolve('failed'); };
        }));
        return results;
      }, server.url);
      assert.deepEqual(outcome, {
        'no-cors text/plain': 'opaque', 'cors json': 'failed', 'read record': 'failed', 'event stream': 'failed',
      });
      assert.equal((await server.invoke('boot')).settings.insert_mode, 'type', 'the settings are unchanged');
    } finally {
      await page.close();
    }
  });

  test('a rebound name for the server\'s address gets nothing', async () => {
    const page = await browser.context.newPage();
    try {
      const { port } = new URL(server.url);
      for (const route of ['/recorded', '/index.html']) {
        const response = await page.goto(`http://rebind.test:${port}${route}`);
        assert.equal(response.status(), 403, route);
      }
    } finally {
      await page.close();
    }
  });
});

describe('clients that send their requests a byte at a time', () => {
  const TRICKLERS = 64;
  const BYTE_EVERY_MS = 2000;
  // Far longer than the server gives a request to arrive whole.
  const TRICKLE_FOR_MS = 40000;

  test(`the page and a command are answered while ${TRICKLERS} clients trickle their headers, which are then cut off`, async () => {
    const server = await startServer();
    const { port } = new URL(server.url);
    const request = `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'a'.repeat(64)}`;
    const tricklers = [];
    let timer = null;
    try {
      const connected = [];
      const closedByServer = [];
      for (let i = 0; i < TRICKLERS; i += 1) {
        const socket = net.connect({ host: '127.0.0.1', port: Number(port) });
        const trickler = { socket, sent: 0, closed: false, answer: '' };
        socket.setEncoding('utf8');
        socket.on('error', () => {});
        socket.on('data', (text) => { trickler.answer += text; });
        closedByServer.push(new Promise((resolve) => socket.on('close', () => {
          trickler.closed = true;
          resolve();
        })));
        connected.push(new Promise((resolve) => socket.on('connect', resolve)));
        tricklers.push(trickler);
      }
      const sendOneByte = () => {
        for (const trickler of tricklers) {
          if (trickler.closed || trickler.sent >= request.length) continue;
          trickler.socket.write(request[trickler.sent]);
          trickler.sent += 1;
        }
      };
      // Every trickler is connected and has begun its request before the page asks.
      await Promise.all(connected);
      sendOneByte();
      timer = setInterval(sendOneByte, BYTE_EVERY_MS);

      const controller = new AbortController();
      const limit = setTimeout(() => controller.abort(), TRICKLE_FOR_MS);
      const answers = {};
      try {
        const page = await fetch(server.url + '/index.html', { signal: controller.signal });
        answers.page = { status: page.status, hasPanel: (await page.text()).includes('<') };
        const command = await fetch(server.url + '/invoke/favourites', {
          method: 'POST', headers: JSON_TYPE, body: '{}', signal: controller.signal,
        });
        answers.command = { status: command.status, value: await command.json() };
      } catch (error) {
        answers.failed = String(error);
      }
      const stillTrickling = tricklers.filter((trickler) => !trickler.closed).length;
      assert.deepEqual(answers, { page: { status: 200, hasPanel: true }, command: { status: 200, value: [] } });
      assert.equal(stillTrickling, TRICKLERS, 'the page was answered while every trickler still held its connection');

      // The server gives a request a bounded time to arrive whole: each trickler is cut
      // off with a timeout long before its header could end.
      const cutOff = await Promise.race([
        Promise.all(closedByServer).then(() => true),
        new Promise((resolve) => { setTimeout(() => resolve(false), TRICKLE_FOR_MS - 5000); }),
      ]);
      clearTimeout(limit);
      const open = tricklers.filter((trickler) => !trickler.closed).length;
      assert.ok(cutOff, `${open} of ${TRICKLERS} tricklers are still connected`);
      const unfinished = tricklers.filter((trickler) => trickler.sent >= request.length).length;
      assert.equal(unfinished, 0, 'no trickler got to finish its header');
      const told = tricklers.filter((trickler) => trickler.answer.startsWith('HTTP/1.1 408 ')).length;
      assert.equal(told, TRICKLERS, 'each trickler was told its request took too long');
    } finally {
      if (timer) clearInterval(timer);
      for (const { socket } of tricklers) socket.destroy();
      await server.stop();
    }
  });
});

describe('many connections at once', () => {
  const STREAMS = 40;
  const SLOW_CLIENTS = 32;
  // How long the slow clients keep trickling at most: the command must be answered while
  // they still hold their connections.
  const TRICKLE_LIMIT_MS = 20000;

  test(`a command is answered while ${STREAMS} event streams and ${SLOW_CLIENTS} slow clients are open`, async () => {
    const server = await startServer();
    const { port } = new URL(server.url);
    const streams = [];
    const slow = [];
    let timer = null;
    try {
      // Event streams: each is either taken (200, held open) or refused at once.
      const statuses = [];
      const connected = [];
      for (let i = 0; i < STREAMS; i += 1) {
        const request = http.get({ host: '127.0.0.1', port, path: '/events', agent: false }, (response) => {
          statuses.push(response.statusCode);
          response.resume();
        });
        request.on('error', () => {});
        connected.push(new Promise((resolve) => request.on('socket', (socket) => socket.on('connect', resolve))));
        streams.push(request);
      }
      // Slow clients: a request whose header never ends, one byte at a time.
      let closedEarly = 0;
      for (let i = 0; i < SLOW_CLIENTS; i += 1) {
        const socket = net.connect({ host: '127.0.0.1', port: Number(port) });
        socket.on('error', () => {});
        socket.on('close', () => { closedEarly += 1; });
        connected.push(new Promise((resolve) => socket.on('connect', resolve)));
        socket.write(`POST /invoke/boot HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
        slow.push(socket);
      }
      timer = setInterval(() => { for (const socket of slow) socket.write('a'); }, 300);
      // Every crowd connection is in the server's queue before the command's.
      await Promise.all(connected);

      const controller = new AbortController();
      const limit = setTimeout(() => controller.abort(), TRICKLE_LIMIT_MS);
      let answer;
      try {
        const response = await fetch(server.url + '/invoke/favourites', {
          method: 'POST', headers: JSON_TYPE, body: '{}', signal: controller.signal,
        });
        answer = { status: response.status, value: await response.json() };
      } catch (error) {
        answer = { status: 'no answer', value: String(error) };
      } finally {
        clearTimeout(limit);
      }
      assert.deepEqual(answer, { status: 200, value: [] },
        `answered ${JSON.stringify(answer)} with ${statuses.length} streams answered`);
      assert.equal(closedEarly, 0, 'every slow client was still connected when the command was answered');
      for (const status of statuses) assert.ok(status === 200 || status === 503, `event stream answered ${status}`);

      // Once the crowd is gone (the server notices a closed stream at its next heartbeat),
      // a new page's stream is taken and hears the panel open.
      clearInterval(timer);
      timer = null;
      for (const request of streams) request.destroy();
      for (const socket of slow) socket.destroy();
      const listenOnce = () => new Promise((resolve, reject) => {
        const request = http.get({ host: '127.0.0.1', port, path: '/events', agent: false }, (response) => {
          if (response.statusCode !== 200) {
            response.resume();
            resolve(`answered ${response.statusCode}`);
            return;
          }
          let text = '';
          response.setEncoding('utf8');
          response.on('data', (piece) => {
            text += piece;
            if (text.includes('"panel-opened"')) {
              request.destroy();
              resolve('heard panel-opened');
            }
          });
          server.openPanel().catch(reject);
        });
        request.on('error', reject);
      });
      let heard = await listenOnce();
      for (let tries = 0; tries < 50 && heard !== 'heard panel-opened'; tries += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        heard = await listenOnce();
      }
      assert.equal(heard, 'heard panel-opened');
    } finally {
      if (timer) clearInterval(timer);
      for (const request of streams) request.destroy();
      for (const socket of slow) socket.destroy();
      await server.stop();
    }
  });
});
