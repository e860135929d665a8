// Themes, their storage, and the layout rules that keep every view inside its window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, forgive, run, settle, note, NOW, HOUR } from './harness.mjs';

const BACKGROUND = { carbon: 'rgb(23, 23, 23)', ivory: 'rgb(245, 241, 234)', ember: 'rgb(242, 106, 46)' };
const applied = (page) => page.evaluate(() => [
  document.documentElement.dataset.theme, localStorage.getItem('theme'),
  getComputedStyle(document.body).backgroundColor,
]);

test('the stored theme is applied on both pages; anything else becomes carbon', async (t) => {
  // [stored, applied]; null: nothing stored, a first start
  const cases = [[null, 'carbon'], ['', 'carbon'], ['Ivory', 'carbon'], ['neon', 'carbon'],
    ['ivory', 'ivory'], ['ember', 'ember']];
  for (const [stored, theme] of cases) {
    await t.test(String(stored), async (t) => {
      for (const file of ['index.html', 'quick.html']) {
        const page = await load(t, { file, storage: stored });
        const [shown, kept, background] = await applied(page);
        assert.deepEqual([shown, kept], [theme, theme]);
        if (file === 'index.html') assert.equal(background, BACKGROUND[theme]);
      }
    });
  }
});

test('a theme chosen in the terminal is stored and reaches the quick bar', async (t) => {
  const page = await load(t);
  await run(page, 'theme ivory');
  assert.deepEqual(await applied(page), ['ivory', 'ivory', BACKGROUND.ivory]);
  await page.goto(new URL('quick.html', page.url()).href);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'ivory');
});

test('without web storage the theme is carbon and a choice lasts until the page loads again', async (t) => {
  const page = await load(t, { noStorage: true });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'carbon');
  await run(page, 'theme ember');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'ember');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), BACKGROUND.ember);
});

test('a data-theme without rules of its own takes carbon colours', async (t) => {
  const page = await load(t, { storage: 'ivory' });
  await page.evaluate(() => { document.documentElement.dataset.theme = 'neon'; });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), BACKGROUND.carbon);
});

test('layout: long rows are cut inside the window, the editor fills it, the page never scrolls', async (t) => {
  const long = `${'Very long title '.repeat(20)}#${'tag'.repeat(30)} #two`;
  const page = await load(t, { notes: [note('long.md', long, NOW - HOUR)], viewport: { width: 600, height: 400 } });
  const row = await page.$eval('#out .row', (r) => {
    const cells = Array.from(r.children, (c) => c.getBoundingClientRect());
    return {
      inside: cells.every((c) => c.right <= r.getBoundingClientRect().right + 0.5),
      cut: r.children[1].scrollWidth > r.children[1].clientWidth,
      time: r.children[3].textContent,
      timeShown: r.children[3].scrollWidth <= r.children[3].clientWidth,
    };
  });
  assert.deepEqual(row, { inside: true, cut: true, time: '09:30', timeShown: true });

  await run(page, 'open 1');
  const editor = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return [box('text').top, Math.round(box('text').bottom) === Math.round(box('bar').top),
      Math.round(box('bar').bottom), document.scrollingElement.scrollHeight];
  });
  assert.deepEqual(editor, [0, true, 400, 400]);
});

test('the policy is in force: inline script and style are refused, and the refusal is seen', async (t) => {
  const page = await load(t);
  const refused = page.waitForEvent('console', (m) => /Content Security Policy/.test(m.text()));
  await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.ran = true';
    document.body.append(script);
    document.body.setAttribute('style', 'color: red');
  });
  await refused;
  const seen = await page.evaluate(() => [window.ran, window.__stand.violations.length,
    getComputedStyle(document.body).color]);
  assert.deepEqual(seen, [undefined, 2, 'rgb(245, 241, 234)']);
  await forgive(page);
});

test('a row under the pointer takes the panel colour of each theme', async (t) => {
  const PANEL = { carbon: 'rgb(32, 31, 29)', ivory: 'rgb(255, 255, 255)', ember: 'rgb(249, 131, 63)' };
  for (const [theme, panel] of Object.entries(PANEL)) {
    await t.test(theme, async (t) => {
      const page = await load(t, { storage: theme, notes: [note('a.md', 'A\n', NOW - HOUR), note('b.md', 'B\n', NOW - HOUR)] });
      await page.hover('#out .row >> nth=1');
      const backgrounds = await page.$$eval('#out .row', (all) => all.map((r) => getComputedStyle(r).backgroundColor));
      assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', panel]);
    });
  }
});

test('the editor footer: the hint and Back keep one line and their place; a file name wraps whole', async (t) => {
  const name = 'notes-about-the-spring-release-of-the-website.md';
  const copy = 'notes-about-the-spring-release-of-the-website-conflict.md';
  const page = await load(t, { notes: [note(name, 'Spring\n', NOW - HOUR)] });
  await run(page, 'open 1');
  const footer = () => page.evaluate((copy) => {
    const [state, hint, back] = document.getElementById('bar').children;
    const box = (e) => e.getBoundingClientRect();
    // The lines the copy's name lies on, wherever the status keeps it.
    const at = state.textContent.indexOf(copy);
    const range = document.createRange();
    let seen = 0;
    for (const walker = document.createTreeWalker(state, NodeFilter.SHOW_TEXT); walker.nextNode();) {
      const node = walker.currentNode;
      const length = node.length;
      if (at >= 0 && seen <= at && at < seen + length) range.setStart(node, at - seen);
      if (at >= 0 && seen < at + copy.length && at + copy.length <= seen + length) range.setEnd(node, at + copy.length - seen);
      seen += length;
    }
    const nameLines = at < 0 ? 0 : new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
    const lines = (e) => Math.round(box(e).height / parseFloat(getComputedStyle(e).lineHeight));
    return {
      hint: [Math.round(box(hint).left), lines(hint)],
      back: [Math.round(box(back).left), Math.round(box(back).right)],
      stateLines: lines(state),
      nameLines,
      inside: box(state).right <= box(hint).left && state.scrollWidth <= state.clientWidth,
    };
  }, copy);

  const saved = await footer();
  assert.equal(saved.hint[1], 1, 'the hint on one line');
  assert.equal(saved.stateLines, 1);

  await page.keyboard.type('x');
  assert.deepEqual(await footer().then((f) => [f.hint, f.back]), [saved.hint, saved.back], 'Writing');

  await page.evaluate((name) => window.__stand.touch(name, 'Spring\nchanged elsewhere\n'), name);
  await page.keyboard.press('Control+S');
  await settle(page);
  const conflict = await footer();
  assert.match(await page.textContent('#state'), /Your text is in notes-about/);
  assert.deepEqual([conflict.hint, conflict.back], [saved.hint, saved.back], 'conflict');
  assert.deepEqual([conflict.stateLines, conflict.nameLines, conflict.inside], [2, 1, true]);

  // Where even the name is wider than the status, it breaks but stays inside the bar.
  await page.setViewportSize({ width: 520, height: 400 });
  const narrow = await footer();
  assert.deepEqual([narrow.hint[1], narrow.inside], [1, true]);
});
