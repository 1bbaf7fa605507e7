// The gallery of the samples in headless Chromium. $GALLERY_DIR is the folder
// that `plughost convert` wrote (scripts/browser-test.sh makes it).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, fileUrl, watchedPage, screenshotColours } from './browser.mjs';

const dir = process.env.GALLERY_DIR;
const shots = process.env.SCREENSHOT_DIR || dir;
const index = fileUrl(join(dir ?? '', 'index.html'));
let browser;

before(async () => {
  assert.ok(dir && existsSync(join(dir, 'index.html')), 'GALLERY_DIR must hold a gallery');
  browser = await launch();
});
after(async () => browser?.close());

// How many sections are shown, and how many of those have a path without `text`.
function shownSections(page, text = '') {
  return page.$$eval(
    'section.s',
    (all, t) => {
      const shown = all.filter((s) => s.checkVisibility());
      return { shown: shown.length, all: all.length, off: shown.filter((s) => !s.dataset.p.toLowerCase().includes(t)).length };
    },
    text,
  );
}

test('loads with no console error and no request leaving file://', async () => {
  const { page, seen } = await watchedPage(browser);
  await page.goto(index, { waitUntil: 'load' });
  // Scroll to the end and open every frame list, so that every lazy picture is asked for.
  await page.$$eval('details', (all) => all.forEach((d) => (d.open = true)));
  for (let y = 0; y < (await page.evaluate(() => document.body.scrollHeight)); y += 600) {
    await page.evaluate((top) => window.scrollTo(0, top), y);
    await page.waitForTimeout(20);
  }
  await page.waitForLoadState('load');
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  const broken = await page.$$eval('img', (all) => all.filter((i) => i.naturalWidth === 0).map((i) => i.src));
  assert.deepEqual(broken, [], 'every picture loads');
  assert.ok(seen.requests.length > 10, `the pictures were requested (${seen.requests.length})`);
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file://')), []);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('the filter hides sections that do not match and shows them again', async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  const before = await shownSections(page);
  assert.ok(before.all > 5 && before.shown === before.all, JSON.stringify(before));

  await page.fill('#q', 'WALK');
  await page.waitForFunction(() => document.getElementById('shown').textContent !== '');
  const walk = await shownSections(page, 'walk');
  assert.ok(walk.shown >= 1 && walk.shown < before.all, JSON.stringify(walk));
  assert.equal(walk.off, 0, 'every section shown has the text in its path');
  // Groups with nothing left fold away, with their entries in the contents.
  const groups = await page.$$eval('details.g', (all) => all.filter((g) => g.checkVisibility()).length);
  const entries = await page.$$eval('nav.toc li', (all) => all.filter((li) => li.checkVisibility()).length);
  assert.ok(groups >= 1 && groups < (await page.$$eval('details.g', (a) => a.length)));
  assert.equal(entries, groups);

  await page.fill('#q', '');
  await page.waitForFunction((n) => document.querySelectorAll('section.s:not([hidden])').length === n, before.all);

  // A format toggle hides exactly the sections of that format.
  const box = page.locator('.bar input[name=f]').first();
  const format = await box.getAttribute('value');
  const ofFormat = await page.$$eval(`section.s[data-f="${format}"]`, (a) => a.length);
  await box.uncheck();
  assert.equal((await shownSections(page)).shown, before.all - ofFormat);
  await box.check();
  assert.equal((await shownSections(page)).shown, before.all);
  await page.close();
});

test('a click on a thumbnail opens its picture', async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  const link = page.locator('section.s figure a').first();
  const target = new URL(await link.getAttribute('href'), index).href;
  await Promise.all([page.waitForURL(target), link.locator('img').click()]);
  assert.equal(await page.evaluate(() => document.contentType), 'image/png');
  const shown = await page.$eval('img', (i) => i.naturalWidth);
  assert.ok(shown > 0);
  await page.close();
});

test('the failures link reaches the failures list', async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  await page.click('#failures-link');
  await page.waitForFunction(() => {
    const list = document.getElementById('failures');
    const box = list?.getBoundingClientRect();
    return box && box.top >= 0 && box.top < window.innerHeight;
  });
  const rows = await page.$$eval('#failures tr, #failures ~ table tr', (r) => r.length);
  assert.ok(rows > 1, 'the list has rows');
  await page.close();
});

test('a multi-frame source shows an animated thumbnail, its frames one click away', async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index);
  const multi = page.locator('section.s:has(details.fr)').first();
  const src = await multi.locator('figure.a img').getAttribute('src');
  const png = readFileSync(fileURLToPath(new URL(src, index)));
  const actl = png.indexOf('acTL'), idat = png.indexOf('IDAT');
  assert.ok(actl > 0 && actl < idat, 'an animated PNG: acTL before the first IDAT');
  // The frames are folded away; one click on their summary shows them.
  const frames = multi.locator('details.fr figure img');
  assert.equal(await frames.first().isVisible(), false);
  await multi.locator('details.fr > summary').click();
  assert.ok(await frames.first().isVisible());
  await page.close();
});

test('a screenshot is neither blank nor wider than the window', async () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 400, height: 800 }]) {
    const { page } = await watchedPage(browser, viewport);
    await page.goto(index, { waitUntil: 'load' });
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
    assert.ok(widths.page <= widths.window, `no sideways scrolling at ${viewport.width} px: ${JSON.stringify(widths)}`);
    const png = await page.screenshot();
    writeFileSync(join(shots, `gallery-${viewport.width}.png`), png);
    const { width, colours, top } = await screenshotColours(browser, png);
    assert.equal(width, viewport.width);
    assert.ok(colours > 50 && top < 0.9, `not blank: ${colours} colours, the most common on ${Math.round(top * 100)}%`);
    await page.close();
  }
});

test("a palette opens enlarged beside a link to its .gpl file", async () => {
  const { page } = await watchedPage(browser);
  await page.goto(index, { waitUntil: 'load' });
  const view = page.locator('section.s details.pl').first();
  const swatch = view.locator('img');
  assert.equal(await swatch.isVisible(), false, 'folded away at first');
  await view.locator('summary').click();
  await page.waitForFunction(() => {
    const i = document.querySelector('section.s details.pl[open] img');
    return i && i.complete && i.naturalWidth > 0;
  });
  const size = await swatch.evaluate((i) => ({ natural: [i.naturalWidth, i.naturalHeight], shown: [i.width, i.height] }));
  assert.deepEqual(size.natural, [16, 16], 'the swatch: a colour a pixel');
  assert.ok(size.shown[0] >= 16 * 8 && size.shown[1] === size.shown[0], `shown enlarged: ${size.shown}`);
  const file = fileURLToPath(new URL(await view.locator('a').getAttribute('href'), index));
  assert.ok(file.endsWith('.gpl') && existsSync(file), `${file}: the palette file`);
  assert.match(readFileSync(file, 'latin1'), /^Columns: 16$/m);
  await page.close();
});

test("each frame's caption names its PNG file, within the frame's box", async () => {
  const { page } = await watchedPage(browser, { width: 400, height: 800 });
  await page.goto(index, { waitUntil: 'load' });
  await page.$$eval('details', (all) => all.forEach((d) => (d.open = true)));
  const frames = await page.$$eval('section.s figure:not(.a):not(.e)', (all) =>
    all.map((f) => {
      const name = f.querySelector('figcaption .fn');
      const box = f.getBoundingClientRect(), text = name?.getBoundingClientRect();
      return {
        href: decodeURIComponent(f.querySelector('a').getAttribute('href')),
        name: name?.textContent,
        inside: !!text && text.left >= box.left && text.right <= box.right + 0.5,
      };
    }),
  );
  assert.ok(frames.length > 10, `${frames.length} frames`);
  for (const f of frames) {
    assert.equal(f.name, f.href.split('/').pop(), f.href);
    assert.ok(f.inside, `${f.href}: the name wraps inside its frame`);
  }
  await page.close();
});
