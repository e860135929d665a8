// The terminal page's command line: start, commands and their texts, the removal question,
// keys and clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, fresh, lines, mark, run, settle, calls, argsOf, note, NOW, HOUR, DAY } from './harness.mjs';

const NOTES = [
  note('alpha.md', 'Alpha\nmilk and bread\n', NOW - HOUR),
  note('beta.md', 'Beta #work\n', NOW - 2 * HOUR),
  note('gamma.md', 'Gamma\n', NOW - 3 * DAY),
];

test('start prints the banner, the shortcut hint and the list', async (t) => {
  const page = await load(t, { notes: NOTES });
  assert.deepEqual(await lines(page), [
    'accent: Palvex 0.1   by kelvane',
    'dim: Type help for commands. Quick note from anywhere: Ctrl+Shift+Space',
    '1Alpha09:30', '2Beta#work08:30', '3Gamma10 Mar',
  ]);
  assert.deepEqual(await calls(page), ['status', 'list_notes']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input');

  await page.click('#out .link');
  await settle(page);
  assert.deepEqual(await calls(page, 'status', 'list_notes'), ['open_website']);
});

test('a page loaded again after its process ended says what may be lost, after the banner', async (t) => {
  const page = await load(t, { file: 'index.html?reloaded' });
  assert.deepEqual(await lines(page), [
    'accent: Palvex 0.1   by kelvane',
    'accent: This page was loaded again after its process ended. Words typed just before may be lost.',
    'dim: Type help for commands. Quick note from anywhere: Ctrl+Shift+Space',
    'dim: No notes yet. Type: new My first note',
  ]);
});

test('start puts the caret in the prompt, also where autofocus does nothing', async (t) => {
  // A page loaded in a hidden window gets no rendering update, so its autofocus waits for the
  // window to show; the page itself must have the prompt focused by then.
  const page = await load(t);
  await page.route('**/index.html', async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(' autofocus', '');
    await route.fulfill({ response, body });
  });
  try {
    await fresh(page);
    assert.equal(await page.evaluate(() => document.querySelector('[autofocus]')), null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
  } finally {
    await page.unroute('**/index.html');
  }
});

test('start warns when the shortcut is not registered, and says when there are no notes', async (t) => {
  const page = await load(t, { status: { shortcut: 'Ctrl+Alt+Q', shortcut_ok: false } });
  assert.deepEqual((await lines(page)).slice(1), [
    'dim: Type help for commands.',
    'accent: The shortcut Ctrl+Alt+Q is used by another app. Type: shortcut Ctrl+Alt+N',
    'dim: No notes yet. Type: new My first note',
  ]);
});

test('a failing status ends the start before the list; the banner link prints its failure', async (t) => {
  const page = await load(t, { fail: { status: 'Cannot create /x: Permission denied (os error 13)' } });
  assert.deepEqual(await lines(page), [
    'accent: Palvex 0.1   by kelvane',
    'accent: Cannot create /x: Permission denied (os error 13)',
  ]);
  assert.deepEqual(await calls(page), ['status']);

  await page.evaluate(() => window.__stand.fail('open_website', 'Operation not supported (os error 95)'));
  await page.click('#out .link');
  await settle(page);
  assert.equal((await lines(page)).at(-1), 'accent: Operation not supported (os error 95)');
});

// Each case: a fresh page with NOTES listed, one typed line, the lines it adds and the calls
// it makes (beyond the start's). `fail` makes a command fail with a text first.
const CASES = [
  ['   ', [], []],
  ['new', ['accent: Write a title: new My first note'], []],
  ['find', ['accent: Write what to look for: find domain'], []],
  ['tag 9', ['accent: Use: tag 2 #work'], []],
  ['tag 9 #a #b', ['accent: Use: tag 2 #work'], []],
  ['tag 9 #a', ['accent: No note 9. Type ls to see the numbers.'], []],
  ['tag 2 #Work', ['Added #work to "Beta".'], ['tag_note']],
  ['tag  1   home', ['Added #home to "Alpha".'], ['tag_note']],
  ['tag 1 #a,b', ['accent: A tag is one word: letters, numbers, - or _.'], ['tag_note']],
  ['open', ['accent: No note . Type ls to see the numbers.'], []],
  ...['0', '-1', '1.5', '1 2', '4', '١'].map((n) => [
    `open ${n}`, [`accent: No note ${n}. Type ls to see the numbers.`], []]),
  ['theme Ivory', ['accent: Themes: carbon, ivory, ember'], []],
  ['theme ember', ['Theme: ember'], []],
  ['autostart ON', ['accent: Use: autostart on, or autostart off'], []],
  ['autostart', ['Start with Windows: off'], ['status']],
  ['autostart on', ['Start with Windows: on'], ['set_autostart', 'status']],
  ['autostart off', ['accent: Access is denied. (os error 5)'], ['set_autostart'],
    { fail: ['set_autostart', 'Access is denied. (os error 5)'] }],
  ['shortcut', ['Quick note: Ctrl+Shift+Space. Change it with: shortcut Ctrl+Alt+N'], ['status']],
  ['shortcut Ctrl+Alt+N', ['Quick note: Ctrl+Alt+N'], ['set_shortcut']],
  ['shortcut Ctrl+Alt+N', ['accent: Set, but not remembered: Disk full (os error 28)'], ['set_shortcut'],
    { fail: ['set_shortcut', 'Set, but not remembered: Disk full (os error 28)'] }],
  ['folder now', ['dim: /home/ada/Documents/Palvex'], ['status', 'open_folder']],
  ['folder', ['dim: /home/ada/Documents/Palvex', 'accent: No application is registered (os error 1)'],
    ['status', 'open_folder'], { fail: ['open_folder', 'No application is registered (os error 1)'] }],
  ['website', [], ['open_website']],
  ['new Plan', ['accent: Too many notes with the same title.'], ['create_note'],
    { fail: ['create_note', 'Too many notes with the same title.'] }],
  ['hepl', ['accent: Unknown command: hepl. Did you mean help?'], []],
  ['e', ['accent: Unknown command: e. Did you mean new?'], []],
  ['x y', ['accent: Unknown command: x. Did you mean ls?'], []],
  ['Remove  it', ['accent: Unknown command: Remove. Type help.', 'dim: To save this as a note: new Remove  it'], []],
  ['constructor', ['accent: Unknown command: constructor. Type help.', 'dim: To save this as a note: new constructor'], []],
];

test('commands, their texts and their calls', async (t) => {
  const page = await load(t, { notes: NOTES });
  for (const [typed, printed, called, { fail } = {}] of CASES) {
    await t.test(typed, async () => {
      await fresh(page);
      if (fail) await page.evaluate(([c, text]) => window.__stand.fail(c, text), fail);
      const since = await mark(page);
      await run(page, typed);
      const echo = typed.trim() ? [`echo: pv > ${typed.trim()}`] : [];
      assert.deepEqual(await since(), [...echo, ...printed]);
      assert.deepEqual(await calls(page).then((c) => c.slice(2)), called);
    });
  }
});

test('arguments reach the commands as the store expects them', async (t) => {
  const page = await load(t, { notes: NOTES });
  await run(page, 'tag 2 work');
  await run(page, 'autostart on');
  await run(page, 'autostart off');
  await run(page, 'shortcut   Ctrl+Alt+N  ');
  assert.deepEqual(await argsOf(page, 'tag_note'), [{ name: 'beta.md', tag: 'work' }]);
  assert.deepEqual(await argsOf(page, 'set_autostart'), [{ on: true }, { on: false }]);
  assert.deepEqual(await argsOf(page, 'set_shortcut'), [{ text: 'Ctrl+Alt+N' }]);
});

test('help prints the thirteen commands in two columns', async (t) => {
  const page = await load(t);
  const since = await mark(page);
  await run(page, 'HELP me');
  const help = (await since()).slice(1);
  assert.equal(help.length, 13);
  assert.equal(help[0], 'new <title>         write a new note');
  assert.equal(help[6], 'theme [name]        change colours: carbon, ivory, ember');
  assert.equal(help[8], 'autostart on|off    start together with Windows');
  assert.equal(help[10], 'website             open kelvane.com');
  assert.equal(help[12], 'help                show this list');
  for (const row of help) assert.match(row, /^\S.{16}\s{3}\S/); // help texts start at column 21
});

test('new creates the note from the line and opens it with the caret at the end', async (t) => {
  const page = await load(t);
  await run(page, 'NEW Shopping list');
  assert.deepEqual(await argsOf(page, 'create_note'), [{ text: 'Shopping list\n' }]);
  assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'shopping-list.md' }]);
  const editor = await page.evaluate(() => {
    const text = document.getElementById('text');
    const covering = document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('section');
    return [covering?.id, text.value, text.selectionStart,
      document.activeElement.id, document.getElementById('state').textContent];
  });
  assert.deepEqual(editor, ['editor', 'Shopping list\n', 14, 'text', 'Saved']);
});

test('theme steps through the themes and wraps round', async (t) => {
  const page = await load(t);
  const since = await mark(page);
  for (let i = 0; i < 3; i++) await run(page, 'theme');
  assert.deepEqual((await since()).filter((l) => !l.startsWith('echo')),
    ['Theme: ivory', 'Theme: ember', 'Theme: carbon']);
});

test('clear and Ctrl+L empty the log but keep the list', async (t) => {
  const page = await load(t, { notes: NOTES });
  await run(page, 'clear please');
  assert.deepEqual(await lines(page), []);
  await run(page, 'help');
  await page.keyboard.press('Control+L');
  assert.deepEqual(await lines(page), []);
  await run(page, 'open 2');
  assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'beta.md' }]);
});

test('the removal question', async (t) => {
  await t.test('anything but y or Y keeps the note', async (t) => {
    const page = await load(t, { notes: NOTES });
    const since = await mark(page);
    for (const reply of ['yes', 'n', '']) {
      await run(page, 'rm 3');
      assert.equal(await page.textContent('#prompt'), 'y/n >');
      await run(page, reply);
      assert.equal(await page.textContent('#prompt'), 'pv >');
    }
    assert.deepEqual((await since()).slice(0, 4), [
      'echo: pv > rm 3',
      'accent: Move "Gamma" to the Recycle Bin? Type y or n.',
      'echo: y/n > yes',
      'Kept.',
    ]);
    assert.deepEqual((await since()).slice(-2), ['echo: y/n > ', 'Kept.']);
    assert.deepEqual(await calls(page, 'status', 'list_notes'), []);
  });

  await t.test('Y moves it to the Recycle Bin and lists afresh; the answer is no command', async (t) => {
    const page = await load(t, { notes: NOTES });
    await run(page, 'rm 1');
    const since = await mark(page);
    await run(page, 'Y');
    assert.deepEqual(await since(), [
      'echo: y/n > Y', '"Alpha" is in the Recycle Bin.', '1Beta#work08:30', '2Gamma10 Mar',
    ]);
    assert.deepEqual(await argsOf(page, 'delete_note'), [{ name: 'alpha.md' }]);
    await page.press('#input', 'ArrowUp');
    assert.equal(await page.inputValue('#input'), 'rm 1');
  });

  await t.test('a failed removal keeps the list and ends the question', async (t) => {
    const page = await load(t, { notes: NOTES });
    await page.evaluate(() => window.__stand.fail('delete_note', 'Trashing on system internal mounts is not supported'));
    await run(page, 'rm 1');
    const since = await mark(page);
    await run(page, 'y');
    assert.deepEqual(await since(), ['echo: y/n > y', 'accent: Trashing on system internal mounts is not supported']);
    assert.equal(await page.textContent('#prompt'), 'pv >');
    await run(page, 'open 1');
    assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'alpha.md' }]);
  });

  await t.test('the question stays pending while the editor is open', async (t) => {
    const page = await load(t, { notes: NOTES });
    await run(page, 'rm 2');
    await page.click('#out .row >> nth=0');
    await settle(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.textContent('#prompt'), 'y/n >');
    const since = await mark(page);
    await run(page, 'n');
    assert.deepEqual(await since(), ['echo: y/n > n', 'Kept.']);
  });
});

test('a line submitted while another runs is held back', async (t) => {
  const page = await load(t, { notes: NOTES });
  await page.evaluate(() => window.__stand.hold('list_notes'));
  await page.fill('#input', 'ls');
  await page.press('#input', 'Enter');
  await page.fill('#input', 'help');
  await page.press('#input', 'Enter');
  await settle(page, 1);
  assert.equal(await page.inputValue('#input'), 'help');
  await page.evaluate(() => window.__stand.release('list_notes'));
  await settle(page);
  await page.press('#input', 'Enter');
  assert.equal((await lines(page)).filter((l) => l.startsWith('echo')).join('|'), 'echo: pv > ls|echo: pv > help');
});

test('typing anywhere lands in the prompt; clicks in the log focus it', async (t) => {
  const page = await load(t, { notes: NOTES });
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.type('ls');
  assert.equal(await page.inputValue('#input'), 'ls');

  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Control+B'); // a shortcut, not a character: the focus stays put
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'input');
  await page.click('#out > div >> nth=1');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input');

  // A click that ends a selection leaves the focus where it is, so the text can be copied.
  await page.evaluate(() => {
    document.activeElement.blur();
    getSelection().selectAllChildren(document.querySelector('#out > div:nth-child(2)'));
    document.querySelector('#out > div:nth-child(2)').dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'input');
});

test('a quick note saved elsewhere is announced, also while the editor is open', async (t) => {
  const page = await load(t, { notes: NOTES });
  await page.evaluate(() => window.__stand.emit('quick-saved', 'Buy milk'));
  await run(page, 'open 1');
  await page.evaluate(() => window.__stand.emit('quick-saved', '<b>Call Bo</b>'));
  await page.keyboard.press('Escape');
  await settle(page);
  const all = await lines(page);
  assert.ok(all.includes('dim: + quick note saved: Buy milk'));
  assert.ok(all.includes('dim: + quick note saved: <b>Call Bo</b>'));
  assert.equal(await page.$$eval('#out b', (b) => b.length), 0);
});
