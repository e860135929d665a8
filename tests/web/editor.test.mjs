// The note editor: when it saves, what each save sends, and when it lets the user leave.
// The page's clock is paused; the pause timer moves only with clock.runFor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, lines, mark, run, settle, argsOf, calls, note, NOW, HOUR, escapeWhileComposing } from './harness.mjs';

const PLAN = note('plan.md', 'Plan\nsteps\n', NOW - HOUR);

async function editing(t, notes = [PLAN]) {
  const page = await load(t, { notes });
  await run(page, 'open 1');
  return page;
}

const saves = (page) => argsOf(page, 'save_note');
const status = (page) => page.textContent('#state');
const press = async (page, key) => {
  await page.keyboard.press(key);
  await settle(page);
};
const typeIn = (page, text) => page.keyboard.type(text);

test('nothing to save: Ctrl+S, a lost focus and leaving make no call', async (t) => {
  const page = await editing(t);
  assert.equal(await status(page), 'Saved');
  await press(page, 'Control+S');
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.clock.runFor(1000);
  await press(page, 'Escape');
  assert.deepEqual(await saves(page), []);
  assert.equal(await page.isVisible('#terminal'), true);
});

test('Tab stays in the editor: the log under it takes no focus', async (t) => {
  const page = await editing(t);
  const focused = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    focused.push(await page.evaluate(() =>
      (document.activeElement.closest('#terminal') ? 'the log: ' : '') + document.activeElement.id));
  }
  assert.deepEqual(focused.filter((id) => id.startsWith('the log')), []);
  assert.ok(focused.includes('text'), `focus went round ${focused}`);
});

test('a burst of changes makes one save, 500 ms after the last of them', async (t) => {
  const page = await editing(t);
  for (const key of ['a', 'b', 'c']) {
    await typeIn(page, key);
    assert.equal(await status(page), 'Writing');
    await page.clock.runFor(200);
  }
  await page.clock.runFor(299);
  assert.equal((await saves(page)).length, 0);
  await page.clock.runFor(1);
  await settle(page);
  assert.deepEqual(await saves(page), [{ name: 'plan.md', text: 'Plan\nsteps\nabc', seen: PLAN.modified }]);
  assert.equal(await status(page), 'Saved');
});

test('Ctrl+S saves at once and cancels the pause timer; so does a lost focus', async (t) => {
  const page = await editing(t);
  await typeIn(page, 'x');
  await press(page, 'Control+S');
  await page.clock.runFor(2000);
  assert.equal((await saves(page)).length, 1);

  await typeIn(page, 'y');
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await settle(page);
  await page.clock.runFor(2000);
  assert.deepEqual((await saves(page)).map((s) => s.text), ['Plan\nsteps\nx', 'Plan\nsteps\nxy']);
});

test('the pause timer waits for a composition to end; a lost focus saves what the field holds', async (t) => {
  const page = await editing(t);
  const session = await page.context().newCDPSession(page);
  await typeIn(page, 'x');
  await session.send('Input.imeSetComposition', { text: 'з', selectionStart: 1, selectionEnd: 1 });
  await page.clock.runFor(2000);
  await settle(page);
  assert.deepEqual(await saves(page), [], 'no unfinished stage in the file');
  await session.send('Input.insertText', { text: 'зс' });
  await page.clock.runFor(500);
  await settle(page);
  await session.send('Input.imeSetComposition', { text: 'х', selectionStart: 1, selectionEnd: 1 });
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await settle(page);
  await session.detach();
  assert.deepEqual((await saves(page)).map((s) => s.text), ['Plan\nsteps\nxзс', 'Plan\nsteps\nxзсх']);
});

test('an Escape during a composition is the input method\'s; the next one leaves the editor', async (t) => {
  const page = await editing(t);
  await escapeWhileComposing(page, 'з');
  assert.equal(await page.isHidden('#editor'), false);

  await press(page, 'Escape');
  assert.equal(await page.isHidden('#editor'), true);
});

test('saves run one at a time, each with the time the one before received', async (t) => {
  const page = await editing(t);
  await page.evaluate(() => window.__stand.hold('save_note'));
  await typeIn(page, '1');
  await page.keyboard.press('Control+S');
  await typeIn(page, '2'); // while the first save is out
  assert.equal(await status(page), 'Writing');
  await page.keyboard.press('Control+S');
  await settle(page, 1);
  assert.equal((await saves(page)).length, 1, 'the second save waits for the first');

  await page.evaluate(() => window.__stand.release('save_note'));
  await settle(page);
  const [first, second] = await saves(page);
  const written = await page.evaluate(() => window.__stand.notes.get('plan.md'));
  assert.equal(first.seen, PLAN.modified);
  assert.equal(first.text, 'Plan\nsteps\n1');
  assert.ok(second.seen > first.seen, 'seen comes from the first save');
  assert.deepEqual(written.text, 'Plan\nsteps\n12');
  assert.equal(await status(page), 'Saved');
  assert.equal((await saves(page)).length, 2);
});

test('a file changed outside: the text goes to a conflict copy, and the editor goes on with it', async (t) => {
  const page = await editing(t);
  await page.evaluate(() => window.__stand.touch('plan.md', 'Plan\nedited in another program\n'));
  await typeIn(page, 'mine');
  await press(page, 'Control+S');
  assert.equal(await status(page), 'The file changed outside Palvex. Your text is in plan-conflict.md');
  const copied = await page.evaluate(() => window.__stand.notes.get('plan-conflict.md').modified);

  await typeIn(page, ' and more');
  await page.clock.runFor(500);
  await settle(page);
  const [, again] = await saves(page);
  assert.deepEqual([again.name, again.seen], ['plan-conflict.md', copied]);
  assert.equal(await status(page), 'Saved');
  const notes = await page.evaluate(() => Object.fromEntries(
    [...window.__stand.notes].map(([name, n]) => [name, n.text])));
  assert.deepEqual(notes, {
    'plan.md': 'Plan\nedited in another program\n',
    'plan-conflict.md': 'Plan\nsteps\nmine and more',
  });
});

test('a failed save keeps the editor open until a save succeeds', async (t) => {
  const page = await editing(t);
  await page.evaluate(() => window.__stand.fail('save_note', 'A note can be at most 1 MB.'));
  await typeIn(page, 'too long');
  await page.clock.runFor(500);
  await settle(page);
  assert.equal(await status(page), 'Not saved: A note can be at most 1 MB.');

  await press(page, 'Escape'); // tries again, fails again, stays
  await page.click('#back');
  await settle(page);
  assert.equal(await page.isVisible('#editor'), true);
  assert.equal((await saves(page)).length, 3);
  assert.equal(await page.inputValue('#text'), 'Plan\nsteps\ntoo long');

  await page.evaluate(() => window.__stand.pass('save_note'));
  await page.focus('#text'); // the Back button took it
  await press(page, 'Backspace');
  await page.clock.runFor(500);
  await settle(page);
  assert.equal(await status(page), 'Saved');
  const since = await mark(page);
  await press(page, 'Escape');
  assert.equal(await page.isVisible('#terminal'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
  assert.deepEqual(await since(), ['1Plan10:30']); // just saved
  assert.equal((await saves(page)).length, 4);
});

test('leaving saves the change first, then lists all notes', async (t) => {
  const page = await editing(t);
  await typeIn(page, '!');
  await press(page, 'Escape');
  assert.deepEqual((await calls(page)).slice(-2), ['save_note', 'list_notes']);
  assert.deepEqual(await argsOf(page, 'list_notes').then((a) => a.at(-1)), { query: '' });
  assert.equal(await page.isHidden('#editor'), true);
});

test('words typed while the leaving save runs are saved before the editor closes', async (t) => {
  const page = await editing(t);
  await page.evaluate(() => window.__stand.hold('save_note'));
  await typeIn(page, 'a');
  await page.keyboard.press('Escape');
  await typeIn(page, 'b');
  await page.evaluate(() => window.__stand.release('save_note'));
  await settle(page);
  assert.deepEqual((await saves(page)).map((s) => s.text), ['Plan\nsteps\na', 'Plan\nsteps\nab']);
  assert.equal(await page.isHidden('#editor'), true);
});

test('CR LF line ends are written back as LF', async (t) => {
  const page = await editing(t, [note('dos.md', 'Dos\r\nline\r\n', NOW - HOUR)]);
  assert.equal(await page.inputValue('#text'), 'Dos\nline\n');
  await typeIn(page, 'x');
  await press(page, 'Control+S');
  assert.equal((await saves(page))[0].text, 'Dos\nline\nx');
});

test('the terminal keys are off while the editor shows', async (t) => {
  const page = await editing(t);
  const before = await lines(page);
  await press(page, 'Control+L');
  await typeIn(page, 'q');
  assert.deepEqual(await lines(page), before);
  assert.equal(await page.inputValue('#text'), 'Plan\nsteps\nq');
  assert.equal(await page.inputValue('#input'), '');
});

test('a note opened while another has unsaved words saves those first', async (t) => {
  const page = await load(t, { notes: [PLAN] });
  await page.evaluate(() => window.__stand.hold('create_note'));
  await page.fill('#input', 'new Later');
  await page.press('#input', 'Enter');
  await page.click('#out .row');
  await settle(page, 1);
  await typeIn(page, ' kept');
  await page.evaluate(() => window.__stand.release('create_note'));
  await settle(page);
  assert.deepEqual(await saves(page), [{ name: 'plan.md', text: 'Plan\nsteps\n kept', seen: PLAN.modified }]);
  assert.equal(await page.inputValue('#text'), 'Later\n');
});

test('Ctrl+Z undoes and Ctrl+Shift+Z and Ctrl+Y redo, one step a press; each is saved like any change', async (t) => {
  const page = await editing(t);
  const after = async (key) => {
    await press(page, key);
    const shown = [await page.inputValue('#text'), await status(page)];
    await page.clock.runFor(500);
    await settle(page);
    return [...shown, (await saves(page)).at(-1).text];
  };
  await typeIn(page, 'abc');
  await press(page, 'Enter');
  await typeIn(page, 'def');
  const steps = [
    ['Control+Z', 'Plan\nsteps\nabc\n'], // the line typed last, not the line break before it too
    ['Control+Z', 'Plan\nsteps\nabc'],
    ['Control+Shift+Z', 'Plan\nsteps\nabc\n'],
    ['Control+Y', 'Plan\nsteps\nabc\ndef'],
    ['Control+Z', 'Plan\nsteps\nabc\n'],
  ];
  for (const [key, text] of steps) assert.deepEqual(await after(key), [text, 'Writing', text], key);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'text');
});

test('undo stays within the note open now: nothing of another note or of the prompt comes back', async (t) => {
  const page = await load(t, { notes: [PLAN, note('list.md', 'List\n', NOW - 2 * HOUR)] });
  await run(page, 'open 2');
  await typeIn(page, 'milk');
  await press(page, 'Escape');
  await run(page, 'open 1'); // saved last, so listed first now
  await typeIn(page, ' eggs');
  await press(page, 'Control+Z');
  await press(page, 'Control+Z');
  await press(page, 'Control+Y');
  await press(page, 'Control+Y');
  assert.equal(await page.inputValue('#text'), 'List\nmilk eggs');
  await press(page, 'Escape');
  await page.click('#out .row >> nth=-1'); // Plan, opened without typing at the prompt
  await settle(page);
  await press(page, 'Control+Z');
  await typeIn(page, '!');
  assert.deepEqual([await page.inputValue('#text'), await page.inputValue('#input')], ['Plan\nsteps\n!', '']);
});

test('the end of the program saves at once, in a composition too, and is told when the save is done', async (t) => {
  const page = await editing(t);
  const ending = () => page.evaluate(() => {
    window.__ended = false;
    window.__stand.emit('ending').then(() => { window.__ended = true; });
  });
  const ended = () => page.evaluate(() => window.__ended);
  await typeIn(page, ' last');
  await page.evaluate(() => window.__stand.hold('save_note'));
  await ending();
  await settle(page, 1);
  assert.equal(await ended(), false, 'told before the save was done');
  await page.evaluate(() => window.__stand.release('save_note'));
  await settle(page);
  assert.equal(await ended(), true);

  const session = await page.context().newCDPSession(page);
  await session.send('Input.imeSetComposition', { text: 'з', selectionStart: 1, selectionEnd: 1 });
  await ending();
  await settle(page);
  assert.equal(await ended(), true);
  assert.deepEqual((await saves(page)).map((s) => s.text), ['Plan\nsteps\n last', 'Plan\nsteps\n lastз']);
  await session.detach();
});
