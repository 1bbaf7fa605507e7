// Headless Chromium (Debian's, or $CHROMIUM) through playwright-core, and what
// the checks of a page need: every request and console error it caused.
import { chromium } from 'playwright-core';
import { pathToFileURL } from 'node:url';

export function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true });
}

export function fileUrl(path) {
  return pathToFileURL(path).href;
}

// A page that records its requests, console errors and uncaught exceptions.
export async function watchedPage(browser, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage({ viewport });
  const seen = { requests: [], errors: [] };
  page.on('request', (r) => seen.requests.push(r.url()));
  page.on('requestfailed', (r) => seen.errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('console', (m) => {
    if (m.type() === 'error') seen.errors.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => seen.errors.push(`exception: ${e.message}`));
  return { page, seen };
}

// Distinct colours and the share of the most common one in a PNG screenshot,
// decoded by the browser itself.
export async function screenshotColours(browser, png) {
  const page = await browser.newPage();
  const result = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const counts = new Map();
    for (let i = 0; i < data.length; i += 4) {
      const key = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    return { width: bitmap.width, colours: counts.size, top: Math.max(...counts.values()) / (data.length / 4) };
  }, png.toString('base64'));
  await page.close();
  return result;
}
