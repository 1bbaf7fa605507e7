// A gallery too large for one page ($SPLIT_GALLERY_DIR, made by
// scripts/browser-test.sh from copies of the samples): index.html links every
// page, and its filter finds sources on all of them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, fileUrl, watchedPage } from './browser.mjs';

const dir = process.env.SPLIT_GALLERY_DIR;
const index = fileUrl(join(dir ?? '', 'index.html'));
let browser;

before(async () => {
  assert.ok(dir && existsSync(join(dir, 'index.html')), 'SPLIT_GALLERY_DIR must hold a gallery');
  browser = await launch();
});
after(async () => browser?.close());

test('index.html links every page, and each loads with no console error and no request leaving file://', async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(index);
  const pages = await page.$$eval('nav.toc a', (all) => [...new Set(all.map((a) => a.href.split('#')[0]))]);
  assert.ok(pages.length >= 2, `several pages: ${pages}`);
  for (const url of pages) {
    assert.ok(existsSync(new URL(url).pathname), url);
    await page.goto(url, { waitUntil: 'load' });
    assert.ok((await page.$$('section.s')).length > 0, `${url} shows sources`);
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `${url} fits the window: ${widths}`);
  }
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file://')), []);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('the filter on index.html finds a source on a later page and its link reaches it', async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(index);
  await page.keyboard.press('/');
  await page.keyboard.type('Walker.SPR');
  await page.waitForSelector('#found a');
  const found = await page.$$eval('#found a', (all) => all.map((a) => [a.textContent, a.getAttribute('href')]));
  assert.ok(found.length > 1, JSON.stringify(found));
  for (const [text] of found) assert.match(text, /walker\.spr$/);
  const [, last] = found.at(-1);
  assert.notEqual(last.split('#')[0], found[0][1].split('#')[0], 'matches on more than one page');

  await Promise.all([page.waitForURL(new URL(last, index).href), page.click(`#found a[href="${last}"]`)]);
  const where = await page.evaluate(() => {
    const section = document.querySelector(':target');
    const bar = document.querySelector('.bar').getBoundingClientRect();
    return { title: section?.querySelector('h3').textContent, top: section?.getBoundingClientRect().top, bar: bar.bottom };
  });
  assert.match(where.title, /walker\.spr$/);
  assert.ok(where.top >= where.bar && where.top < 900, `the source is in view below the filter bar: ${JSON.stringify(where)}`);
  assert.deepEqual(seen.errors, []);
  await page.close();
});
