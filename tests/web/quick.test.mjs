// The quick-note bar: Enter saves the line, Esc closes, each showing starts afresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, settle, argsOf, calls, escapeWhileComposing } from './harness.mjs';

const HINT = 'Enter saves. Esc closes.';
const bar = (t) => load(t, { file: 'quick.html', viewport: { width: 640, height: 96 } });
const hint = (page) => page.textContent('#hint');
const show = async (page) => {
  await page.evaluate(() => window.__stand.emit('quick-show'));
  await settle(page);
};

test('Enter saves the line as typed and empties it; a blank line too', async (t) => {
  const page = await bar(t);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
  for (const typed of ['  Buy milk #home ', '   ']) {
    await page.fill('#input', typed);
    await page.press('#input', 'Enter');
    await settle(page);
    assert.equal(await page.inputValue('#input'), '');
  }
  assert.deepEqual(await argsOf(page, 'quick_save'), [{ text: '  Buy milk #home ' }, { text: '   ' }]);
  assert.deepEqual(await page.evaluate(() => [...window.__stand.notes.keys()]), ['buy-milk.md']);
  assert.equal(await hint(page), HINT);
});

test('a failed save shows why and keeps the line; Esc drops it; the next showing restores the hint', async (t) => {
  const page = await bar(t);
  await page.evaluate(() => window.__stand.fail('quick_save', 'Too many notes with the same title.'));
  await page.fill('#input', 'Plan');
  await page.press('#input', 'Enter');
  await settle(page);
  assert.equal(await hint(page), 'Not saved: Too many notes with the same title.');
  assert.equal(await page.inputValue('#input'), 'Plan');

  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await page.inputValue('#input'), '');
  assert.deepEqual(await calls(page), ['quick_save', 'hide_quick']);
  assert.equal(await hint(page), 'Not saved: Too many notes with the same title.');
  await show(page);
  assert.equal(await hint(page), HINT);
});

test('Enter is ignored while a save runs; Esc is not held back', async (t) => {
  const page = await bar(t);
  await page.evaluate(() => {
    window.__stand.hold('quick_save');
    window.__stand.fail('hide_quick', 'no window'); // its outcome is ignored
  });
  await page.fill('#input', 'One');
  await page.press('#input', 'Enter');
  await page.press('#input', 'Enter');
  await page.keyboard.press('Escape');
  await settle(page, 1);
  assert.deepEqual(await calls(page), ['quick_save', 'hide_quick']);
  await page.evaluate(() => window.__stand.release('quick_save'));
  await settle(page);
  assert.deepEqual(await calls(page), ['quick_save', 'hide_quick']);
});

test('a showing selects the line left from last time, and takes the theme chosen meanwhile', async (t) => {
  const page = await bar(t);
  await page.fill('#input', 'half a thought');
  await page.evaluate(() => {
    document.activeElement.blur();
    localStorage.setItem('theme', 'ember'); // as the terminal's theme command leaves it
  });
  await show(page);
  const shown = await page.evaluate(() => {
    const input = document.getElementById('input');
    return [document.documentElement.dataset.theme, document.activeElement.id,
      input.selectionStart, input.selectionEnd];
  });
  assert.deepEqual(shown, ['ember', 'input', 0, 'half a thought'.length]);
  await page.keyboard.type('new');
  assert.equal(await page.inputValue('#input'), 'new');
});

test('Esc closes the bar when it is released, not while it is held', async (t) => {
  const page = await bar(t);
  await page.fill('#input', 'Plan');
  await page.keyboard.down('Escape');
  await settle(page);
  assert.deepEqual([await calls(page), await page.inputValue('#input')], [[], 'Plan']);
  await page.keyboard.up('Escape');
  await settle(page);
  assert.deepEqual([await calls(page), await page.inputValue('#input')], [['hide_quick'], '']);
});

test('the undo keys take back typing, never a line saved or dropped', async (t) => {
  const page = await bar(t);
  const keys = async (...pressed) => {
    for (const key of pressed) await page.keyboard.press(key);
    return page.inputValue('#input');
  };
  await page.keyboard.type('Buy milk');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.keyboard.type('Call Ada');
  await page.keyboard.up('Escape');
  await settle(page);
  await page.keyboard.type('Plan');
  assert.deepEqual([await keys('Control+Z'), await keys('Control+Z'), await keys('Control+Shift+Z'),
    await keys('Control+Y'), await keys('Control+Z', 'Control+Z', 'Control+Z')],
  ['', '', 'Plan', 'Plan', '']);
  assert.deepEqual(await argsOf(page, 'quick_save'), [{ text: 'Buy milk' }]);
});

test('an Escape during a composition is the input method\'s; the next one closes the bar', async (t) => {
  const page = await bar(t);
  await page.keyboard.type('Buy milk');
  await escapeWhileComposing(page, ' з');
  assert.equal(await page.inputValue('#input'), 'Buy milk');
  assert.deepEqual(await calls(page), []);

  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await page.inputValue('#input'), '');
  assert.deepEqual(await calls(page), ['hide_quick']);
});
