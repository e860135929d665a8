// Shared set-up for the browser tests: the real pages from src/, served with the program's
// content-security policy, in Debian's headless Chromium, with the stand-in page object.
//
// A new browser context costs far more than a page load, so each test file keeps one page per
// time zone and every `load` starts it afresh: storage cleared, a new stand-in, the clock reset.
// So a test uses at most one page per time zone at a time.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, dirname, extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { standIn } from './stand-in.mjs';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');
export const POLICY =
  "default-src 'self'; style-src 'self'; script-src 'self'; connect-src ipc: http://ipc.localhost";
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

// A Thursday morning in London; the time labels are checked against it.
export const NOW = new Date('2025-03-13T10:30:00Z').getTime();
export const HOUR = 3_600_000;
export const DAY = 24 * HOUR;

// Runs in the page before its scripts: the stand-in, built from the set-up that `load` left in
// the tab's session storage.
const INIT = `(() => {
  if (location.pathname === '/blank') return;
  const setup = JSON.parse(sessionStorage.getItem('stand-in') || '{}');
  if (setup.noStorage) {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
    });
  }
  (${standIn})(setup);
})();`;

let server;
let browser;
let base;
const tabs = new Map(); // time zone -> { page, problems }

before(async () => {
  server = createServer(async (request, response) => {
    const name = new URL(request.url, 'http://x').pathname.slice(1);
    // Chromium asks every site for an icon; the program's web view does not.
    if (name === 'favicon.ico') return response.writeHead(204).end();
    // An empty page of the same origin, where `load` prepares the tab's storage.
    if (name === 'blank') return response.writeHead(200, { 'Content-Type': TYPES['.html'] }).end();
    try {
      if (!/^[a-z]+\.(html|js|css)$/.test(name)) throw new Error('not a page file');
      const body = await readFile(join(SRC, name));
      response.writeHead(200, { 'Content-Type': TYPES[extname(name)], 'Content-Security-Policy': POLICY });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function tab(timezoneId) {
  if (!tabs.has(timezoneId)) {
    const context = await browser.newContext({ timezoneId, locale: 'en-GB' });
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    // Paused, so the editor's pause timer moves only when a test says so (clock.runFor).
    // Installed a minute early: pausing cannot go back in time, however slow the machine.
    await page.clock.install({ time: NOW - 60_000 });
    await page.clock.pauseAt(NOW);
    await page.addInitScript({ content: INIT });
    tabs.set(timezoneId, { page, problems });
  }
  return tabs.get(timezoneId);
}

// Opens a page with a new stand-in. `fail` makes commands fail from the start ({ status: text });
// `storage` is the stored theme; `noStorage` takes web storage away. Every test ends by checking
// that the page logged no error and the policy refused nothing.
export async function load(t, {
  file = 'index.html', notes = [], status = {}, fail = {}, now = NOW, timezoneId = 'Europe/London',
  viewport = { width: 860, height: 560 }, storage = null, noStorage = false,
} = {}) {
  const { page, problems } = await tab(timezoneId);
  // What an earlier page of the same test logged must not be lost by starting afresh.
  assert.deepEqual(problems.splice(0), [], 'the page logged errors');
  await page.goto(`${base}blank`);
  await page.evaluate(([setup, theme]) => {
    sessionStorage.setItem('stand-in', JSON.stringify(setup));
    localStorage.clear();
    if (theme !== null) localStorage.setItem('theme', theme);
  }, [{ notes, status, fail, noStorage }, storage]);
  await page.clock.setSystemTime(now);
  await page.setViewportSize(viewport);
  await page.goto(base + file);
  await settle(page);
  t.after(async () => {
    const refused = await page.evaluate(() => window.__stand?.violations ?? []);
    assert.deepEqual([...problems.splice(0), ...refused], [], 'the page logged errors or broke its policy');
  });
  return page;
}

// For a test that breaks the policy on purpose: drops what was logged and refused so far.
export async function forgive(page) {
  for (const { page: p, problems } of tabs.values()) if (p === page) problems.length = 0;
  await page.evaluate(() => { window.__stand.violations.length = 0; });
}

// Loads the page again: a new start with a new stand-in holding the notes it began with.
export async function fresh(page) {
  await page.reload();
  await settle(page);
}

// Lets the page finish what the last action started: the stand-in answers at once, so
// this waits only until no call is pending (a held one is left waiting).
export async function settle(page, held = 0) {
  for (let i = 0; i < 400; i++) {
    if ((await page.evaluate(() => window.__stand.pending)) <= held) return;
    await new Promise((go) => setTimeout(go, 5));
  }
  throw new Error('the page kept calling the stand-in');
}

// Texts of the output blocks, with their kind: "dim: No notes yet..." (plain ones bare).
export function lines(page) {
  return page.$$eval('#out > div', (blocks) =>
    blocks.map((b) => (b.className ? `${b.className}: ` : '') + b.textContent));
}

// A function giving the lines printed since this call.
export async function mark(page) {
  const count = (await lines(page)).length;
  return async () => (await lines(page)).slice(count);
}

export async function run(page, text) {
  await page.fill('#input', text);
  await page.press('#input', 'Enter');
  await settle(page);
}

// The commands called so far, in order, leaving out `except`.
export const calls = (page, ...except) =>
  page.evaluate((e) => window.__stand.called(...e), except);
export const argsOf = (page, command) =>
  page.evaluate((c) => window.__stand.calls.filter((x) => x.command === c).map((x) => x.args), command);

export function note(name, text, modified) {
  return { name, text, modified };
}

// An Escape that an input method takes while it composes `composing` in the focused field: the
// press comes with the key code 229 of a key it handles and ends the composition; the release
// comes after, as a plain Escape.
export async function escapeWhileComposing(page, composing) {
  const session = await page.context().newCDPSession(page);
  await session.send('Input.imeSetComposition', { text: composing, selectionStart: composing.length, selectionEnd: composing.length });
  const escape = { key: 'Escape', code: 'Escape' };
  await session.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...escape, windowsVirtualKeyCode: 229 });
  await session.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...escape, windowsVirtualKeyCode: 27 });
  await session.detach();
  await settle(page);
}
