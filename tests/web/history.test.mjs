// The prompt's aids: earlier lines on the arrow keys, Tab completion.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, mark, run, settle, calls, note, NOW, HOUR } from './harness.mjs';

const NOTES = [
  note('a.md', 'A #work #home\n', NOW - HOUR),
  note('b.md', 'B #Work #x\n', NOW - 2 * HOUR),
];

const value = (page) => page.inputValue('#input');

async function walk(page, keys) {
  const seen = [];
  for (const key of keys) {
    await page.press('#input', key);
    seen.push(await value(page));
  }
  return seen;
}

test('the arrow keys walk the submitted lines, held at both ends', async (t) => {
  const page = await load(t, { notes: NOTES });
  assert.deepEqual(await walk(page, ['ArrowUp', 'ArrowDown']), ['', '']);

  for (const typed of ['ls', '   ', 'find milk', 'hepl', 'hepl']) await run(page, typed);
  assert.deepEqual(await walk(page, ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp']),
    ['hepl', 'hepl', 'find milk', 'ls', 'ls', 'ls']);
  assert.deepEqual(await walk(page, ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown']),
    ['find milk', 'hepl', 'hepl', '', '']);

  // Typed text is replaced, and a submission starts the walk again from the newest line.
  await page.fill('#input', 'half');
  assert.deepEqual(await walk(page, ['ArrowUp', 'ArrowUp']), ['hepl', 'hepl']);
  await run(page, 'help');
  assert.deepEqual(await walk(page, ['ArrowUp']), ['help']);
});

// [typed, the input after Tab, the line printed (or none)]
const COMPLETIONS = [
  ['t', 't', 'dim: tag  theme'],
  ['th', 'theme ', null],
  ['HE', 'help ', null],
  ['f', 'f', 'dim: find  folder'],
  ['o', 'open ', null],
  ['zz', 'zz', null],
  ['theme ', 'theme ', 'dim: carbon  ivory  ember'],
  ['theme e', 'theme ember', null],
  ['theme E', 'theme ember', null],
  ['Theme e', 'Theme e', null],
  ['ls #', 'ls #', 'dim: #work  #home  #x'],
  ['tag 3 #WO', 'tag 3 #work', null],
  ['ls  #h', 'ls  #home', null],
  ['open 1', 'open 1', null],
  ['#wo', '#wo', null],
];

test('Tab completes the last word', async (t) => {
  const page = await load(t, { notes: NOTES });
  for (const [typed, after, printed] of COMPLETIONS) {
    await t.test(JSON.stringify(typed), async () => {
      await page.fill('#input', typed);
      const since = await mark(page);
      await page.press('#input', 'Tab');
      await settle(page);
      assert.equal(await value(page), after);
      assert.deepEqual(await since(), printed ? [printed] : []);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
    });
  }
});

test('Tab moves the focus on when the input is empty or with Shift', async (t) => {
  const page = await load(t);
  await page.press('#input', 'Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'input');
  await page.fill('#input', 'he');
  await page.press('#input', 'Shift+Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'input');
  assert.equal(await value(page), 'he');
});

test('tag completion: a failed lookup completes nothing; newer typing wins', async (t) => {
  const page = await load(t, { notes: NOTES });
  await page.evaluate(() => window.__stand.fail('list_notes', 'Permission denied (os error 13)'));
  const since = await mark(page);
  await page.fill('#input', 'ls #wo');
  await page.press('#input', 'Tab');
  await settle(page);
  assert.deepEqual([await value(page), await since()], ['ls #wo', []]);

  await page.evaluate(() => {
    window.__stand.pass('list_notes');
    window.__stand.hold('list_notes');
  });
  await page.press('#input', 'Tab');
  await page.keyboard.type('n');
  await page.evaluate(() => window.__stand.release('list_notes'));
  await settle(page);
  assert.equal(await value(page), 'ls #won');
  assert.equal((await calls(page)).filter((c) => c === 'list_notes').length, 3);
});

test('Ctrl+Z and Ctrl+Y in the prompt undo and redo typing, never a line submitted or recalled', async (t) => {
  const page = await load(t);
  await run(page, 'help');
  const keys = async (...pressed) => {
    for (const key of pressed) await page.press('#input', key);
    return value(page);
  };
  assert.equal(await keys('Control+Z'), '');
  await page.keyboard.type('ls #wo');
  assert.deepEqual([await keys('Control+Z'), await keys('Control+Y'), await keys('Control+Shift+Z')],
    ['', 'ls #wo', 'ls #wo']);
  assert.equal(await keys('ArrowUp', 'Control+Z'), 'help');
  await page.keyboard.type(' me');
  assert.equal(await keys('Control+Z', 'Control+Z'), 'help');
});
