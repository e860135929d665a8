// Note lists: which notes a query shows, the rows, picking by number, and the time labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, lines, mark, run, settle, argsOf, note, NOW, HOUR, DAY } from './harness.mjs';

const NOTES = [
  note('plan.md', 'Plan #Work #home\nsteps\n', NOW - HOUR),
  note('milk.md', 'Buy milk #workshop\n', NOW - 2 * HOUR),
  note('draft.md', 'Draft\nwork in progress\n', NOW - 3 * HOUR),
  note('old.md', 'Old #work\n', NOW - 40 * DAY),
];

const rows = (page) => page.$$eval('#out .row', (all) =>
  all.map((r) => Array.from(r.children, (c) => c.textContent).join('|')));

test('which notes a query lists', async (t) => {
  const page = await load(t, { notes: NOTES });
  // [typed, query sent to list_notes, titles listed or the empty text]
  const cases = [
    ['ls', '', ['Plan', 'Buy milk', 'Draft', 'Old']],
    ['ls #Work', '', ['Plan', 'Old']], // the whole tag: not #workshop
    ['find #work', '', ['Plan', 'Old']],
    ['ls #wor', '', 'dim: Nothing found.'],
    ['ls #', '#', ['Plan', 'Buy milk', 'Old']], // no tag: a search for "#"
    ['ls #a b', '#a b', 'dim: Nothing found.'],
    ['ls work', 'work', ['Plan', 'Buy milk', 'Draft', 'Old']],
    ['find  Milk ', 'Milk', ['Buy milk']],
  ];
  for (const [typed, query, shown] of cases) {
    await t.test(typed, async () => {
      const since = await mark(page);
      const before = (await rows(page)).length;
      await run(page, typed);
      assert.deepEqual((await argsOf(page, 'list_notes')).at(-1), { query });
      if (typeof shown === 'string') return assert.deepEqual((await since()).slice(1), [shown]);
      const listed = (await rows(page)).slice(before);
      assert.deepEqual(listed.map((r) => r.split('|')[1]), shown);
    });
  }
});

test('rows: number, title, tags and time, as plain text', async (t) => {
  const page = await load(t, {
    notes: [note('x.md', '<img src=x onerror=alert(1)> & <b>bold</b> #a #B-2\n', NOW - HOUR)],
  });
  assert.deepEqual(await rows(page), ['1|<img src=x onerror=alert(1)> & <b>bold</b>|#a #b-2|09:30']);
  const row = await page.$eval('#out .row', (r) => [r.type, r.parentElement.parentElement.id, r.querySelectorAll('img, b').length]);
  assert.deepEqual(row, ['button', 'out', 0]);
});

test('picking a note by number', async (t) => {
  const page = await load(t, { notes: NOTES });
  await run(page, 'open 01');
  await page.keyboard.press('Escape');
  await settle(page);
  assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'plan.md' }]);

  // An empty result empties the list: numbers from before no longer count.
  await run(page, 'find nothing-like-this');
  const since = await mark(page);
  await run(page, 'open 1');
  assert.deepEqual(await since(), ['echo: pv > open 1', 'accent: No note 1. Type ls to see the numbers.']);
});

test('a failed listing keeps the list that was shown', async (t) => {
  const page = await load(t, { notes: NOTES });
  await page.evaluate(() => window.__stand.fail('list_notes', 'Permission denied (os error 13)'));
  await run(page, 'find milk');
  assert.equal((await lines(page)).at(-1), 'accent: Permission denied (os error 13)');
  await run(page, 'open 2');
  assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'milk.md' }]);
});

test('a row opens its own note, whatever list came after it', async (t) => {
  const page = await load(t, { notes: NOTES });
  await run(page, 'find draft');
  await run(page, 'ls');
  await page.click('#out .row >> nth=4'); // "1 Draft" of the search, above the full list
  await settle(page);
  assert.deepEqual(await argsOf(page, 'open_note'), [{ name: 'draft.md' }]);
  assert.equal(await page.inputValue('#text'), 'Draft\nwork in progress\n');

  // A note gone since the list was shown: the error goes to the log, the editor stays shut.
  await page.keyboard.press('Escape');
  await settle(page);
  await page.evaluate(() => window.__stand.notes.delete('old.md'));
  await page.click('#out .row >> nth=-1');
  await settle(page);
  assert.equal((await lines(page)).at(-1), 'accent: The note is not there any more.');
  assert.equal(await page.isHidden('#editor'), true);

  // The rows of a cleared log are used again, each for its new note.
  await run(page, 'clear');
  await run(page, 'ls #home');
  assert.deepEqual(await rows(page), ['1|Plan|#work #home|09:30']);
  await page.click('#out .row');
  await settle(page);
  assert.deepEqual((await argsOf(page, 'open_note')).at(-1), { name: 'plan.md' });
});

test('a long list shows its end at once, and the rows above it follow without moving the view', async (t) => {
  const many = Array.from({ length: 3000 }, (_, i) => note(`n${i}.md`, `Note ${i}`, NOW - i * 1000));
  const page = await load(t, { notes: many });
  const view = () => page.evaluate(() => {
    const terminal = document.getElementById('terminal');
    const rows = document.querySelectorAll('#out .row');
    return {
      atEnd: Math.abs(terminal.scrollTop + terminal.clientHeight - terminal.scrollHeight) < 2,
      lastTop: rows[rows.length - 1].getBoundingClientRect().top,
      numbers: Array.from(rows, (r) => Number(r.firstChild.textContent)),
    };
  });
  const first = await view();
  assert.deepEqual([first.atEnd, first.numbers.length < 3000], [true, true]);
  // While the rows go in, slice by slice: where the list's end stands, and which elements carry
  // a style attribute, which the page's policy would refuse.
  await page.evaluate(() => {
    const terminal = document.getElementById('terminal');
    const rows = document.getElementsByClassName('row');
    const end = rows[rows.length - 1];
    const seen = () => ({
      styled: Array.from(document.querySelectorAll('[style]'), (e) => e.outerHTML.slice(0, 60)),
      atEnd: Math.abs(terminal.scrollTop + terminal.clientHeight - terminal.scrollHeight) < 2,
      endTop: end.getBoundingClientRect().top,
    });
    window.__slices = [seen()];
    // The paused clock would let one slice build every row: each reading now moves it on.
    let now = performance.now();
    performance.now = () => (now += 1);
    new MutationObserver(() => window.__slices.push(seen()))
      .observe(document.getElementById('out'), { subtree: true, childList: true, attributes: true });
  });
  await page.clock.runFor(1000); // the page's clock stands still unless a test moves it
  assert.equal(await page.$('#out > .rest'), null);
  const slices = await page.evaluate(() => window.__slices);
  assert.ok(slices.length > 2, `the rows went in over ${slices.length - 1} slices`);
  for (const seen of slices) assert.deepEqual(seen, { styled: [], atEnd: true, endTop: first.lastTop });
  const all = await view();
  assert.deepEqual(all.numbers, Array.from({ length: 3000 }, (_, i) => i + 1));
  assert.deepEqual([all.atEnd, all.lastTop], [true, first.lastTop]);

  // Only rows near the view are drawn; scrolling draws the rows it brings into view.
  const drawn = (n) => page.$eval(`#out .row >> nth=${n}`, (r) => r.getClientRects().length > 0);
  assert.deepEqual([await drawn(2999), await drawn(0)], [true, false]);
  await page.$eval('#terminal', (view) => { view.scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('#out .row').getClientRects().length > 0);
  assert.equal(await drawn(2999), false);

  // A copy of a selection running past the drawn rows holds every selected row, even rows of a
  // list that are not in yet.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const copy = async (selected) => {
    await page.evaluate(selected);
    await page.keyboard.press('Control+C');
    return page.evaluate(() => navigator.clipboard.readText());
  };
  const firstRows = await copy(() => {
    const rows = document.querySelectorAll('#out .row');
    getSelection().setBaseAndExtent(rows[0], 0, rows[299], rows[299].childNodes.length);
  });
  for (const n of [0, 150, 299]) assert.match(firstRows, new RegExp(`\\bNote ${n}\\b`));

  await run(page, 'ls');
  const whole = await copy(() => {
    const out = document.getElementById('out');
    getSelection().setBaseAndExtent(out.firstChild, 0, out.lastChild, out.lastChild.childNodes.length);
  });
  assert.equal(whole.match(/\bNote 1500\b/g).length, 2, 'both lists hold every row');
});

// Time labels: [time zone, now, modified, label]. The clock and the zone are pinned per page.
const LONDON = 'Europe/London';
const BERLIN = 'Europe/Berlin';
const LABELS = [
  [LONDON, NOW, Date.parse('2025-03-13T09:05:00Z'), '09:05'],
  [LONDON, NOW, Date.parse('2025-03-13T00:00:00Z'), '00:00'],
  [LONDON, NOW, NOW + 2 * HOUR, '12:30'], // a time in the future shows as today's
  [LONDON, NOW, Date.parse('2025-03-12T23:59:00Z'), 'yesterday'],
  [LONDON, NOW, Date.parse('2025-03-12T00:00:00Z'), 'yesterday'],
  [LONDON, NOW, Date.parse('2025-03-11T23:59:00Z'), '11 Mar'],
  [LONDON, NOW, Date.parse('2024-03-05T12:00:00Z'), '5 Mar'], // no year
  [LONDON, NOW, 0, '1 Jan'],
  ['America/New_York', NOW, 0, '31 Dec'],
  // The day after clocks go forward: yesterday had 23 hours, the day before it is two days ago.
  [BERLIN, Date.parse('2025-03-31T08:00:00Z'), Date.parse('2025-03-30T08:00:00Z'), 'yesterday'],
  [BERLIN, Date.parse('2025-03-31T08:00:00Z'), Date.parse('2025-03-29T12:00:00Z'), '29 Mar'],
  // After clocks go back: a day of 25 hours.
  [BERLIN, Date.parse('2025-10-27T09:00:00Z'), Date.parse('2025-10-26T00:30:00Z'), 'yesterday'],
  [BERLIN, Date.parse('2025-10-27T09:00:00Z'), Date.parse('2025-10-25T21:59:00Z'), '25 Oct'],
];

test('time labels', async (t) => {
  const keys = [...new Set(LABELS.map(([zone, now]) => `${zone} ${now}`))];
  for (const key of keys) {
    const cases = LABELS.filter(([zone, now]) => `${zone} ${now}` === key);
    const [[zone, now]] = cases;
    const notes = cases.map(([, , modified, label], i) => note(`${i}.md`, `${label}@${modified}`, modified));
    const page = await load(t, { notes, now, timezoneId: zone });
    for (const shown of await rows(page)) {
      const [, title, , label] = shown.split('|');
      assert.equal(label, title.split('@')[0], `${key}: ${title}`);
    }
  }
});
