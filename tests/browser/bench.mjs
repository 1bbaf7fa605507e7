// One benchmark line for a gallery folder: how long headless Chromium takes to
// load and render index.html and the heaviest further page, their sizes, and
// whether every picture on disk (thumbnails too) is linked or shown from
// index.html or from a page it links to (two clicks at most).
//
//   node bench.mjs GALLERY_DIR
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { launch, fileUrl, watchedPage } from './browser.mjs';

const dir = process.argv[2];
const runs = 3;

function linksOf(file) {
  const html = readFileSync(join(dir, file), 'utf8');
  const unescape = (s) =>
    s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  return [...html.matchAll(/(?:href|src)="([^"#]*)/g)].map((m) => decodeURIComponent(unescape(m[1]))).filter((l) => l);
}

function picturesOnDisk(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) out.push(...picturesOnDisk(path));
    else if (name.endsWith('.png')) out.push(relative(dir, path));
  }
  return out;
}

async function renderSeconds(browser, file) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const { page, seen } = await watchedPage(browser);
    const start = performance.now();
    await page.goto(fileUrl(join(dir, file)), { waitUntil: 'load' });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    times.push((performance.now() - start) / 1000);
    if (seen.errors.length) throw new Error(`${file}: ${seen.errors.join('; ')}`);
    await page.close();
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

const pages = [...new Set(linksOf('index.html').filter((l) => l.endsWith('.html')))];
const reachable = new Set(linksOf('index.html'));
for (const p of pages) for (const l of linksOf(p)) reachable.add(l);
const pictures = picturesOnDisk(dir);
const unreachable = pictures.filter((p) => !reachable.has(p));
const heaviest = pages.reduce((a, b) => (!a || statSync(join(dir, b)).size > statSync(join(dir, a)).size ? b : a), '');

const browser = await launch();
const line = [`gallery bench: ${pictures.length} pictures on ${pages.length + 1} pages`];
for (const file of ['index.html', heaviest].filter((f) => f)) {
  const seconds = await renderSeconds(browser, file);
  line.push(`${file} ${statSync(join(dir, file)).size} bytes rendered in ${seconds.toFixed(3)} s`);
}
await browser.close();
line.push(unreachable.length ? `${unreachable.length} pictures NOT reachable in two clicks` : 'every picture reachable in two clicks');
console.log(line.join('; '));
if (unreachable.length) process.exitCode = 1;
