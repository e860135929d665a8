// Keyboard focus and select-all while the editor covers the log: the log stays in the page, under
// the editor, and no key may reach it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, run, settle, note, NOW, HOUR } from './harness.mjs';

const PLAN = note('plan.md', 'Plan\nsteps\n', NOW - HOUR);

// Notes enough for a list whose rows above its end are still waiting: the page's clock is paused,
// so the slices that build them run only when a test moves it.
const MANY = Array.from({ length: 3000 }, (_, i) => note(`n${i}.md`, `Note ${i}\n`, NOW - i * 1000));

// Every element that took the focus since the last call, in order, the log's marked.
async function watchFocus(page) {
  await page.evaluate(() => {
    window.__focused = [];
    document.addEventListener('focusin', (event) => {
      const where = event.target.closest('#terminal') ? 'the log: ' : '';
      window.__focused.push(where + (event.target.id || event.target.tagName));
    }, true);
  });
  return () => page.evaluate(() => window.__focused.splice(0));
}

const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);

test('Tab and Shift+Tab go round the text and Back, and never into the log under them', async (t) => {
  const page = await load(t, { notes: [PLAN] });
  await run(page, 'open 1');
  const since = await watchFocus(page);
  // [where the focus starts, key, where it goes]
  const cases = [
    ['text', 'Tab', 'back'],
    ['back', 'Tab', 'text'],
    ['text', 'Shift+Tab', 'back'],
    ['back', 'Shift+Tab', 'text'],
    // A click on the status bar's words leaves the focus on the page itself.
    ['BODY', 'Tab', 'text'],
    ['BODY', 'Shift+Tab', 'back'],
  ];
  for (const [from, key, to] of cases) {
    if (from === 'BODY') await page.click('#bar > span:not(#state)');
    else await page.focus(`#${from}`);
    await since();
    await page.keyboard.press(key);
    assert.deepEqual(await since(), [to], `${key} from ${from}`);
    assert.equal(await focused(page), to);
  }
  // WebKitGTK names Shift+Tab's key "Unidentified"; its code is still Tab.
  await page.focus('#text');
  await since();
  await page.$eval('#text', (area) => area.dispatchEvent(new KeyboardEvent('keydown',
    { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true })));
  assert.deepEqual(await since(), ['back']);

  // Round and round, always in the editor.
  await page.focus('#text');
  await since();
  for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await since(), ['back', 'text', 'back', 'text', 'back']);
  // The text area keeps the caret where it was: Tab moves the focus, it types nothing.
  assert.equal(await page.inputValue('#text'), 'Plan\nsteps\n');

  // Back in the terminal, Tab is the prompt's again.
  await page.keyboard.press('Enter'); // on Back
  await settle(page);
  assert.equal(await page.isHidden('#editor'), true);
  assert.equal(await focused(page), 'input');
});

test('select-all in the editor never takes in the log, and a copy there builds none of its rows', async (t) => {
  const page = await load(t, { notes: MANY });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await run(page, 'open 3000'); // while the list's rows above its end still wait
  const text = 'Note 2999\n';
  const state = () => page.evaluate(() => {
    const selection = getSelection();
    const terminal = document.getElementById('terminal');
    const area = document.getElementById('text');
    return {
      log: selection.containsNode(terminal, true) || terminal.contains(selection.anchorNode),
      area: [area.selectionStart, area.selectionEnd],
      waiting: document.querySelector('#out > .rest') !== null,
    };
  });
  // [where the focus is, how it got there]
  const cases = [
    ['back', (p) => p.focus('#back')],
    ['the status bar', (p) => p.click('#bar > span:not(#state)')],
    ['text', (p) => p.focus('#text')],
  ];
  for (const [where, go] of cases) {
    await t.test(where, async () => {
      await page.evaluate(() => navigator.clipboard.writeText(''));
      await go(page);
      await page.keyboard.press('Control+A');
      // The note's whole text is what select-all takes, with the focus in it.
      assert.deepEqual(await state(page), { log: false, area: [0, text.length], waiting: true });
      assert.equal(await focused(page), 'text');
      await page.keyboard.press('Control+C');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
      assert.equal((await state(page)).waiting, true, 'the copy built the rows under the editor');
    });
  }
  assert.equal(await page.inputValue('#text'), text);

  // The waiting rows still go in once the clock moves, and the log under the editor is whole.
  await page.clock.runFor(1000);
  const numbers = await page.$$eval('#out .row', (rows) => rows.map((r) => Number(r.firstChild.textContent)));
  assert.deepEqual(numbers, Array.from({ length: 3000 }, (_, i) => i + 1));
});
