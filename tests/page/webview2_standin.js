// The page over the Windows program's own transport: the script that
// src/platform/windows/wv2.bridge.cpp injects, taken from that source as it stands, on top
// of a `window.chrome.webview` stand-in that carries the web messages to the development
// server as the Windows shell carries them to the commands.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.js';

export const BRIDGE_SOURCE = path.join(ROOT, 'src/platform/windows/wv2.bridge.cpp');

// The raw string literal `transport_script` of the bridge's source.
export function windowsTransportScript() {
  const source = readFileSync(BRIDGE_SOURCE, 'utf8');
  const match = /transport_script\s*=\s*R"js\(([\s\S]*?)\)js";/.exec(source);
  if (!match) throw new Error(`no transport_script = R"js(...)js" in ${BRIDGE_SOURCE}`);
  return match[1];
}

// window.chrome.webview as WebView2 gives it to a page, played over the development server:
// postMessage hands the message to the host as JSON text (WebMessageAsJson), the host
// answers each call {id, name, args} with {id, ok, value} and sends each event as
// {event, payload} (wv2.bridge.cpp's reply_message and event_message); the runtime parses
// what the host posts and hands it to the "message" listeners as event.data. Every message
// is kept in window.webviewTraffic, so that a test sees what went through.
const STAND_IN = String.raw`(() => {
  'use strict';
  const target = new EventTarget();
  const traffic = { posted: [], received: [] };
  window.webviewTraffic = traffic;
  const deliver = (json) => {
    traffic.received.push(JSON.parse(json));
    target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) }));
  };
  async function answer(call) {
    const response = await fetch('/invoke/' + encodeURIComponent(call.name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(call.args ?? {}),
    });
    const value = await response.json();
    deliver(JSON.stringify({ id: call.id, ok: response.ok, value }));
  }
  new EventSource('/events').onmessage = (message) => deliver(message.data);
  window.chrome = window.chrome ?? {};
  window.chrome.webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      traffic.posted.push(JSON.parse(json));
      answer(JSON.parse(json));
    },
    addEventListener: (type, listener) => target.addEventListener(type, listener),
    removeEventListener: (type, listener) => target.removeEventListener(type, listener),
  };
})();
`;

// A page showing the panel from `server` through the Windows transport, once "boot" has
// filled it. The development server's own transport is never fetched: the route answers
// in its place.
export async function openWindowsPage(browser, server) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error));
  await page.route('**/transport.js', (route) => route.fulfill({
    status: 200,
    contentType: 'text/javascript; charset=utf-8',
    body: STAND_IN + windowsTransportScript(),
  }));
  const listening = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
  await page.goto(server.url + '/index.html');
  await page.waitForFunction(() => document.querySelectorAll('#tabs button').length > 0);
  await listening;
  return page;
}

// The calls the page posted, by command name, and the events it received.
export const postedNames = (page) => page.evaluate(() => window.webviewTraffic.posted.map((m) => m.name));
export const receivedEvents = (page) =>
  page.evaluate(() => window.webviewTraffic.received.filter((m) => 'event' in m).map((m) => m.event));
