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

// A composition begun in the focused field whose end never comes, as the steps see one the
// engine cut short; `setValue`: the script then gives the field its value again.
function cutShort(page, setValue) {
  return page.evaluate((setValue) => {
    const field = document.activeElement;
    field.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
    if (setValue) field.value = String(field.value);
  }, setValue);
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
  ['leaving the field and coming back ends the typed run', async (page) => {
    await page.keyboard.type(' first');
    await page.evaluate(() => {
      const field = document.activeElement;
      field.blur();
      field.focus();
    });
    await page.keyboard.type(' second');
  }, `${BEFORE} first second`, [`${BEFORE} first`, BEFORE, `${BEFORE} first`, `${BEFORE} first second`]],
  // Compositions the engine began and never ended: the script set the value during one (as a
  // slow `new` opening the editor does), or typing that is no part of one followed.
  ['a value set during a composition ends it', async (page) => {
    await cutShort(page, true);
    await page.keyboard.type(' next');
  }, `${BEFORE} next`, [BEFORE, BEFORE, `${BEFORE} next`, `${BEFORE} next`]],
  ['typing no part of a composition ends one left without its end', async (page) => {
    await cutShort(page, false);
    await page.keyboard.type(' next');
  }, `${BEFORE} next`, [BEFORE, BEFORE, `${BEFORE} next`, `${BEFORE} next`]],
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

// A drag and drop within the field: one step, undone whole, the steps before it kept. Chromium
// makes each edit of a drag after announcing it; WebKitGTK announces both, then makes both,
// which `replayed` repeats event by event. [what, from, to, drop place in the text before]
const DRAGS = [
  ['a word dragged to the end', BEFORE.length - 4, BEFORE.length, BEFORE.length + 6],
  ['a word dragged to the start', BEFORE.length + 1, BEFORE.length + 6, 0],
];

// The middle of the character cell at `index` of the field's one line, on the page.
function spot(page, index) {
  return page.evaluate((index) => {
    const field = document.activeElement;
    const style = getComputedStyle(field);
    const context = document.createElement('canvas').getContext('2d');
    context.font = style.font;
    const box = field.getBoundingClientRect();
    const line = field.value.slice(0, index).split('\n').at(-1);
    const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
    const top = box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
    return {
      x: left - field.scrollLeft + context.measureText(line).width,
      y: top - field.scrollTop + parseFloat(style.lineHeight) / 2,
    };
  }, index);
}

async function dragged(page, from, to, drop) {
  await page.evaluate(([from, to]) => document.activeElement.setSelectionRange(from, to), [from, to]);
  const start = await spot(page, (from + to) / 2);
  const end = await spot(page, drop);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 8 });
  await page.mouse.up();
}

function replayed(page, from, to, drop) {
  return page.evaluate(([from, to, drop]) => {
    const field = document.activeElement;
    const fire = (type, inputType) => field.dispatchEvent(new InputEvent(type, { inputType, bubbles: true }));
    const word = field.value.slice(from, to);
    field.setSelectionRange(from, to);
    fire('beforeinput', 'deleteByDrag');
    fire('beforeinput', 'insertFromDrop');
    field.setRangeText('', from, to);
    fire('input', 'deleteByDrag');
    const at = drop > from ? drop - word.length : drop;
    field.setRangeText(word, at, at, 'select');
    fire('input', 'insertFromDrop');
  }, [from, to, drop]);
}

for (const [name, field, open] of FIELDS) {
  test(`a drag and drop within ${name} is one step`, async (t) => {
    for (const [engine, drag] of [['Chromium', dragged], ['WebKitGTK', replayed]]) {
      for (const [what, from, to, drop] of DRAGS) {
        await t.test(`${what}, as ${engine} sends it`, async (t) => {
          const page = await open(t);
          await page.keyboard.type(' today');
          const typed = `${BEFORE} today`;
          await drag(page, from, to, drop);
          await settle(page);
          const moved = await page.inputValue(field);
          assert.notEqual(moved, typed, 'the word moved');
          const seen = [];
          for (const key of KEYS) {
            await page.keyboard.press(key);
            seen.push(await page.inputValue(field));
          }
          assert.deepEqual(seen, [typed, BEFORE, typed, moved]);
        });
      }
    }
  });
}

// The values of the note that the page still holds, found in a heap snapshot after a collection:
// strings that begin as the note does.
async function valuesHeld(page, start) {
  const session = await page.context().newCDPSession(page);
  const chunks = [];
  session.on('HeapProfiler.addHeapSnapshotChunk', ({ chunk }) => chunks.push(chunk));
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  await session.detach();
  const { snapshot: { meta }, nodes, strings } = JSON.parse(chunks.join(''));
  const width = meta.node_fields.length;
  const [type, name] = ['type', 'name'].map((field) => meta.node_fields.indexOf(field));
  const kinds = meta.node_types[type];
  let held = 0;
  for (let i = 0; i < nodes.length; i += width) {
    if (kinds[nodes[i + type]] === 'string' && strings[nodes[i + name]].startsWith(start)) held++;
  }
  return held;
}

test('undo steps keep their own texts, not the values they were cut from', async (t) => {
  const line = `${'internationalisations '.repeat(4)}\n`;
  const text = `Long words\n${line.repeat(1000)}`;
  const page = await load(t, { notes: [note('long-words.md', text, NOW - HOUR)] });
  await run(page, 'open 1');
  for (let i = 0; i < 30; i++) await page.keyboard.press('Control+Backspace');
  const left = await page.inputValue('#text');
  assert.ok(left.length < text.length - 400 && text.startsWith(left));
  // The field's value and the steps' own record of it; not one for each step.
  assert.ok(await valuesHeld(page, text.slice(0, 40)) <= 3);
});
