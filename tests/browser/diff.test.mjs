// The report of `plughost diff` between the generated pair of versions, in
// headless Chromium. $DIFF_REPORT_DIR is the folder diff wrote
// (scripts/browser-test.sh makes it); without it these tests are skipped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, fileUrl, watchedPage } from './browser.mjs';

const dir = process.env.DIFF_REPORT_DIR;
const shots = process.env.SCREENSHOT_DIR || dir;
const skip = !dir && 'DIFF_REPORT_DIR is not set';
const index = fileUrl(join(dir ?? '', 'index.html'));
let browser;

before(async () => {
  if (skip) return;
  assert.ok(existsSync(join(dir, 'index.html')), 'DIFF_REPORT_DIR must hold a report');
  browser = await launch();
});
after(async () => browser?.close());

function shownClasses(page) {
  return page.$$eval('section.s', (all) => all.filter((s) => s.checkVisibility()).map((s) => s.dataset.c));
}

test('loads offline with no console error, every picture there', { skip }, async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(index, { waitUntil: 'load' });
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  const broken = await page.$$eval('img', (all) => all.filter((i) => i.naturalWidth === 0).map((i) => i.src));
  assert.deepEqual(broken, []);
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file://')), []);
  assert.deepEqual(seen.errors, []);
  await page.screenshot({ path: join(shots, 'diff-report.png'), fullPage: true });
  // The page weight: the page and the pictures it shows.
  let bytes = 0;
  for (const name of readdirSync(join(dir, 'frames'))) bytes += statSync(join(dir, 'frames', name)).size;
  console.log(`diff report: index.html ${statSync(join(dir, 'index.html')).size} bytes, frames ${bytes} bytes`);
  await page.close();
});

test('each changed frame has its old, new, difference and flip views', { skip }, async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  const views = await page.$$eval('section.s[data-c="pixels-changed"]', (all) =>
    all.map((s) => [...s.querySelectorAll('figcaption')].map((f) => f.textContent.split(':')[0].split(' (')[0])),
  );
  assert.ok(views.length >= 3, `pixel changes: ${views.length}`);
  for (const v of views) assert.deepEqual(v, ['old', 'new', 'difference', 'old']);
  // A palette change shows both palettes, the changed entries marked.
  const marks = await page.$$eval('section.s[data-c="palette-only"] .sw', (all) => all.map((s) => s.querySelectorAll('i.c').length));
  assert.deepEqual(marks, [3, 3]);
  // A move names both paths.
  const moved = await page.$eval('section.s[data-c="moved"] .mv', (p) => p.textContent);
  assert.match(moved, /^from .*bitmap000\.bmp\s*to .*things\.bin\/moved-bitmap000\.bmp$/);
  await page.close();
});

test('the flip shows the new frame in place, and the old again', { skip }, async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(index);
  const figure = page.locator('section.s[data-c="pixels-changed"] figure:has(button.flip)').first();
  const img = figure.locator('img');
  const oldSrc = await img.getAttribute('src');
  assert.match(oldSrc, /\.old\.png$/);
  // What the page shows of it (a canvas of a file:// picture cannot be read).
  const pixels = async () => (await img.screenshot()).toString('base64');
  const before = await pixels();
  await figure.locator('button.flip').click();
  await page.waitForFunction((e) => e.complete && e.src.endsWith('.new.png'), await img.elementHandle());
  assert.notEqual(await pixels(), before, 'the new frame looks different');
  await figure.locator('button.flip').click();
  await page.waitForFunction((e) => e.complete && e.src.endsWith('.old.png'), await img.elementHandle());
  assert.equal(await pixels(), before);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('the class filter hides a class and the path box the rest', { skip }, async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  const all = await shownClasses(page);
  assert.ok(all.includes('pixels-changed') && all.includes('removed'), all.join(' '));
  await page.uncheck('input[name="c"][value="pixels-changed"]');
  await page.waitForFunction(() => !/^(\d+) of \1 /.test(document.getElementById('shown').textContent));
  const without = await shownClasses(page);
  assert.equal(without.length, all.length - all.filter((c) => c === 'pixels-changed').length);
  assert.ok(!without.includes('pixels-changed'));
  await page.check('input[name="c"][value="pixels-changed"]');
  await page.fill('#q', 'things.bin');
  await page.waitForFunction(() => document.querySelectorAll('section.s:not([hidden])').length < 8);
  const paths = await page.$$eval('section.s', (s) => s.filter((e) => e.checkVisibility()).map((e) => e.dataset.p));
  assert.ok(paths.length > 0 && paths.every((p) => p.includes('things.bin')), paths.join(' | '));
  await page.close();
});
