// The conflicts page of `plughost rebase`, in headless Chromium, with the old
// version still where the old convert read it. $CONFLICTS_DIR is the folder
// rebase wrote (scripts/browser-test.sh makes it, with one edit whose frame
// was redrawn upstream); without it these tests are skipped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, fileUrl, watchedPage } from './browser.mjs';

const dir = process.env.CONFLICTS_DIR;
const shots = process.env.SCREENSHOT_DIR || dir;
const skip = !dir && 'CONFLICTS_DIR is not set';
const page_ = fileUrl(join(dir ?? '', 'conflicts.html'));
let browser;

before(async () => {
  if (skip) return;
  assert.ok(existsSync(join(dir, 'conflicts.html')), 'CONFLICTS_DIR must hold a conflicts page');
  browser = await launch();
});
after(async () => browser?.close());

test('each conflict shows the old frame, the new frame and the edit, offline', { skip }, async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(page_, { waitUntil: 'load' });
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  const sections = page.locator('section.conflict');
  assert.equal(await sections.count(), 1);
  const figures = sections.first().locator('figure');
  const captions = await figures.locator('figcaption').allTextContents();
  assert.deepEqual(
    captions.map((c) => c.split(':')[0]),
    ['old frame', 'new frame', 'your edit'],
  );
  const sizes = await figures.locator('img').evaluateAll((all) => all.map((i) => i.naturalWidth));
  assert.equal(sizes.length, 3);
  for (const width of sizes) assert.ok(width > 0, `a picture that does not load: ${sizes}`);
  // Three different pictures: the frame redrawn upstream, and an edit of the old one.
  const shown = [];
  for (let i = 0; i < 3; ++i) shown.push((await figures.nth(i).locator('img').screenshot()).toString('base64'));
  assert.equal(new Set(shown).size, 3, 'the old frame, the new frame and the edit look different');
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file://')), []);
  assert.deepEqual(seen.errors, []);
  await page.screenshot({ path: join(shots, 'conflicts.png'), fullPage: true });
  await page.close();
});
