// Keys typed after a command that opens the editor, before the editor shows: the answer the
// editor waits for is held, the keys go in meanwhile, then the answer is let through.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, lines, settle, note, NOW, HOUR } from './harness.mjs';

const PLAN = note('plan.md', 'Plan\nsteps\n', NOW - HOUR);

async function submit(page, typed) {
  await page.fill('#input', typed);
  await page.press('#input', 'Enter');
}

// How each way into the editor starts, and the answer it waits for.
const OPENINGS = [
  ['new', 'create_note', (page) => submit(page, 'new Fast typer'), 'Fast typer\n'],
  ['open', 'open_note', (page) => submit(page, 'open 1'), 'Plan\nsteps\n'],
  ['a click on a row', 'open_note', (page) => page.click('#out .row'), 'Plan\nsteps\n'],
];

for (const [way, answer, begin, opened] of OPENINGS) {
  test(`keys typed before the editor shows go into the note, in order (${way})`, async (t) => {
    const page = await load(t, { notes: [PLAN] });
    await page.evaluate((c) => window.__stand.hold(c), answer);
    await begin(page);
    // A line break, a slip put right, and text; the prompt under the editor gets none of it.
    await page.keyboard.type('body');
    await page.keyboard.press('Enter');
    await page.keyboard.type('texy');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('t');
    assert.equal(await page.isVisible('#editor'), false);
    await page.evaluate((c) => window.__stand.release(c), answer);
    await settle(page);
    const typed = 'body\ntext';
    assert.equal(await page.inputValue('#text'), opened + typed);
    assert.equal(await page.textContent('#state'), 'Writing');
    // One step, as typing is; typing on goes on after it; the words are saved as any change.
    await page.keyboard.press('Control+Z');
    assert.equal(await page.inputValue('#text'), opened);
    await page.keyboard.press('Control+Y');
    assert.equal(await page.inputValue('#text'), opened + typed);
    await page.keyboard.type('!');
    assert.equal(await page.inputValue('#text'), `${opened}${typed}!`);
    await page.keyboard.press('Escape');
    await settle(page);
    const saved = await page.evaluate(() => window.__stand.calls.filter((c) => c.command === 'save_note').at(-1));
    assert.equal(saved.args.text, `${opened}${typed}!`);
    assert.equal(await page.isVisible('#terminal'), true);
    assert.equal(await page.inputValue('#input'), '');
  });
}

test('keys typed while an opening fails, or while any other command runs, land in the prompt', async (t) => {
  const page = await load(t, { notes: [PLAN] });
  await page.evaluate(() => {
    window.__stand.hold('open_note');
    window.__stand.fail('open_note', 'The note is not there any more.');
  });
  await submit(page, 'open 1');
  await page.keyboard.type('ls');
  await page.evaluate(() => window.__stand.release('open_note'));
  await settle(page);
  assert.deepEqual((await lines(page)).slice(-1), ['accent: The note is not there any more.']);
  assert.equal(await page.inputValue('#input'), 'ls');

  await page.evaluate(() => window.__stand.hold('list_notes'));
  await page.press('#input', 'Enter');
  await page.keyboard.type('help');
  await page.evaluate(() => window.__stand.release('list_notes'));
  await settle(page);
  assert.equal(await page.inputValue('#input'), 'help');
  assert.equal(await page.isVisible('#editor'), false);
});
