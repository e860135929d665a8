// The pages' Ctrl keys on other keyboard layouts. A layout of another script gives the key its own
// letter ("я" on the place of Z in Russian); the key then counts by its place. A Latin layout that
// moves the letters (Dvorak, AZERTY) counts by the letter it gives.
//
// The keys go in through the DevTools protocol, which sets the key and its place apart, and with
// no Windows key code, so Chromium's own editing keys stay out, as WebKitGTK binds no undo keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, run, settle, lines, argsOf, note, NOW, HOUR } from './harness.mjs';

async function ctrl(page, key, code, shift = false) {
  const session = await page.context().newCDPSession(page);
  const modifiers = 2 | (shift ? 8 : 0);
  for (const type of ['keyDown', 'keyUp']) {
    await session.send('Input.dispatchKeyEvent', { type, key, code, modifiers });
  }
  await session.detach();
  await settle(page);
}

const BEFORE = 'Plan';
const TYPED = 'Plan typo';

const FIELDS = [
  ['the note text', '#text', async (t) => {
    const page = await load(t, { notes: [note('plan.md', BEFORE, NOW - HOUR)] });
    await run(page, 'open 1');
    return page;
  }],
  ['the prompt', '#input', (t) => load(t)],
  ['the quick bar', '#input', (t) => load(t, { file: 'quick.html', viewport: { width: 640, height: 96 } })],
];

// [layout, key, its place, Shift, the field's text after it], pressed in this order with Ctrl
// after typing " typo".
const UNDO_KEYS = [
  ['Dvorak: ";" on the place of Z', ';', 'KeyZ', false, TYPED],
  ['AZERTY: "w" on the place of Z', 'w', 'KeyZ', false, TYPED],
  ['Russian: "я" on the place of Z undoes', 'я', 'KeyZ', false, BEFORE],
  ['Russian: "н" on the place of Y redoes', 'н', 'KeyY', false, TYPED],
  ['Greek: "ζ" on the place of Z undoes', 'ζ', 'KeyZ', false, BEFORE],
  ['Russian: Shift+"Я" on the place of Z redoes', 'Я', 'KeyZ', true, TYPED],
  ['Hebrew: "ז" on the place of Z undoes', 'ז', 'KeyZ', false, BEFORE],
  ['AZERTY: "z" on the place of W is no key to redo', 'z', 'KeyW', true, TYPED],
  ['Dvorak: "z" on the place of "/" undoes', 'z', 'Slash', false, BEFORE],
  ['Dvorak: "y" on the place of T redoes', 'y', 'KeyT', false, TYPED],
];

for (const [name, field, open] of FIELDS) {
  test(`the undo keys in ${name} go by their place on layouts of other scripts`, async (t) => {
    const page = await open(t);
    await page.evaluate(([selector, text]) => {
      const input = document.querySelector(selector);
      input.value = text;
      input.focus();
    }, [field, BEFORE]);
    await page.keyboard.type(' typo');
    for (const [layout, key, code, shift, after] of UNDO_KEYS) {
      await ctrl(page, key, code, shift);
      assert.equal(await page.inputValue(field), after, layout);
    }
  });
}

test('the terminal page\'s own Ctrl keys go by their place on a Russian layout', async (t) => {
  const page = await load(t, { notes: [note('plan.md', 'Plan\nsteps\n', NOW - HOUR)] });
  assert.ok((await lines(page)).length);
  await ctrl(page, 'д', 'KeyL');
  assert.deepEqual(await lines(page), [], 'Ctrl+L clears the log');

  await run(page, 'open 1');
  await page.keyboard.type('x');
  await ctrl(page, 'ы', 'KeyS');
  assert.deepEqual((await argsOf(page, 'save_note')).map((s) => s.text), ['Plan\nsteps\nx'], 'Ctrl+S saves');

  await page.focus('#back');
  await ctrl(page, 'ф', 'KeyA');
  assert.deepEqual(await page.evaluate(() => {
    const text = document.getElementById('text');
    const log = getSelection().containsNode(document.getElementById('terminal'), true);
    return [document.activeElement.id, text.selectionStart, text.selectionEnd, log];
  }), ['text', 0, 'Plan\nsteps\nx'.length, false], 'Ctrl+A on Back selects the note\'s text, not the log');
});
