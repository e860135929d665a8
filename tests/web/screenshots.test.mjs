// Pictures of every view in every theme, for a person to look at: the terminal with a list,
// the editor, the quick bar at its window size. CMake points PALVEX_SCREENSHOTS into the build
// folder.
import { test } from 'node:test';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { load, run, settle, note, NOW, HOUR, DAY } from './harness.mjs';

const FOLDER = process.env.PALVEX_SCREENSHOTS ?? join(tmpdir(), 'palvex-screenshots');
const NOTES = [
  note('groceries.md', 'Groceries #home\nmilk, bread, coffee\n', NOW - HOUR),
  note('launch-plan.md', 'Launch plan for the spring release of the website and the shop #work #q2\n', NOW - 5 * HOUR),
  note('reading-list.md', 'Reading list #books\nThe Dispossessed\nPiranesi\n', NOW - DAY),
  note('ideas.md', 'Ideas\n', NOW - 12 * DAY),
];

for (const theme of ['carbon', 'ivory', 'ember']) {
  test(`screenshots in ${theme}`, async (t) => {
    await mkdir(FOLDER, { recursive: true });
    const page = await load(t, { notes: NOTES, storage: theme });
    await run(page, 'hepl');
    await run(page, 'find #work');
    await run(page, 'rm 1');
    await page.fill('#input', 'n');
    await page.screenshot({ path: join(FOLDER, `terminal-${theme}.png`) });

    await page.press('#input', 'Enter');
    await run(page, 'ls');
    await run(page, 'open 3');
    await page.keyboard.type('The Left Hand of Darkness\n');
    await page.screenshot({ path: join(FOLDER, `editor-${theme}.png`) });

    const quick = await load(t, { file: 'quick.html', storage: theme, viewport: { width: 640, height: 96 } });
    await quick.fill('#input', 'Call the printer about the flyers #work');
    await settle(quick);
    await quick.screenshot({ path: join(FOLDER, `quick-${theme}.png`) });
  });
}
