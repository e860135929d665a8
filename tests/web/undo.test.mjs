// Undo steps grouped as the engines' own text areas group them, in every field that keeps its
// own steps: the note's text, the prompt and the quick bar's line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, run, settle, argsOf, note, NOW, HOUR } from './harness.mjs';

const BEFORE = 'Groceries milk';

// Each field as the page leaves it after giving it BEFORE itself: no steps, the caret at the end.
const FIELDS = [
  ['the note text', '#text', async (t) => {
    const page = await load(t, { notes: [note('groceries-milk.md', BEFORE, NOW - HOUR)] });
    await run(page, 'open 1');
    return page;
  }],
  ['the prompt', '#input', async (t) => {
    const page = await load(t);
    await page.evaluate((text) => { document.getElementById('input').value = text; }, BEFORE);
    return page;
  }],
  ['the quick bar', '#input', async (t) => {
    const page = await load(t, { file: 'quick.html', viewport: { width: 640, height: 96 } });
    await page.evaluate((text) => { document.getElementById('input').value = text; }, BEFORE);
    return page;
  }],
];

// An input method's composition as Chromium gets it from the system: five unfinished stages,
// then the text chosen.
async function compose(page) {
  const session = await page.context().newCDPSession(page);
  for (const stage of ['n', 'ni', 'nih', 'niha', 'nihao']) {
    await session.send('Input.imeSetComposition',
      { text: stage, selectionStart: stage.length, selectionEnd: stage.length });
  }
  await session.send('Input.insertText', { text: '你好' });
  await session.detach();
}

// What the user does; the field's text then; and after each of Ctrl+Z, Ctrl+Z, Ctrl+Y, Ctrl+Y.
const KEYS = ['Control+Z', 'Control+Z', 'Control+Y', 'Control+Y'];
const CASES = [
  ['a caret moved away and back ends the typed run', async (page) => {
    await page.keyboard.type(' first');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.type(' second');
  }, `${BEFORE} first second`, [`${BEFORE} first`, BEFORE, `${BEFORE} first`, `${BEFORE} first second`]],
  ['typing over a selection is one step with the typing after it', async (page) => {
    await page.keyboard.press('Control+Home');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.type('XY');
  }, 'XYceries milk', [BEFORE, BEFORE, 'XYceries milk', 'XYceries milk']],
  ['a composition is one step: the text it committed, none of its stages', compose,
    `${BEFORE}你好`, [BEFORE, BEFORE, `${BEFORE}你好`, `${BEFORE}你好`]],
];

for (const [name, field, open] of FIELDS) {
  test(`undo steps in ${name} are grouped as in a text area`, async (t) => {
    for (const [what, act, done, steps] of CASES) {
      await t.test(what, async (t) => {
        const page = await open(t);
        await act(page);
        assert.equal(await page.inputValue(field), done);
        const seen = [];
        for (const key of KEYS) {
          await page.keyboard.press(key);
          seen.push(await page.inputValue(field));
        }
        assert.deepEqual(seen, steps);
      });
    }
  });
}

test('a composition undone is saved as the text before it; its stages never reach the note', async (t) => {
  const [, , open] = FIELDS[0];
  const page = await open(t);
  const pause = async () => {
    await page.clock.runFor(500);
    await settle(page);
  };
  await compose(page);
  await pause();
  for (const key of ['Control+Z', 'Control+Z', 'Control+Y', 'Control+Z']) {
    await page.keyboard.press(key);
    await pause();
  }
  assert.deepEqual((await argsOf(page, 'save_note')).map((save) => save.text),
    [`${BEFORE}你好`, BEFORE, `${BEFORE}你好`, BEFORE]);
});
