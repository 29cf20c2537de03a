// Drives the documentation page in Debian's headless chromium and prints what
// it saw as one JSON object. Arguments: the page address, a folder for the
// screenshots, an image file for the picker, the client key.
import puppeteer from 'puppeteer-core';

const [address, shots, imageFile, key] = process.argv.slice(2);
const variables = ['--bg', '--fg', '--muted', '--line', '--card', '--accent', '--code'];
const result = {};

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});

// Opens the try-it box of a section, runs it and waits for the answer.
async function tryIt(page, id) {
  await page.evaluate((id) => { document.querySelector(`#${id} details.try`).open = true; }, id);
  await page.click(`#${id} details.try button`);
  await page.waitForFunction((id) => {
    const text = document.getElementById(`out-${id}`).textContent;
    return text.startsWith('Status') || text.startsWith('Fehler');
  }, { timeout: 30000 }, id);
  return page.evaluate((id) => {
    const out = document.getElementById(`out-${id}`);
    const status = out.querySelector('p');
    const pre = out.querySelector('pre');
    return { status: status ? status.textContent : out.textContent, text: pre ? pre.textContent : '',
             images: out.querySelectorAll('img').length };
  }, id);
}

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(address, { waitUntil: 'load' });
    result[scheme] = await page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
    }, variables);
    await page.screenshot({ path: `${shots}/docs-${scheme}.png` });
  }
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);

  // The key survives a reload.
  await page.goto(address, { waitUntil: 'load' });
  await page.type('#key', key);
  await page.reload({ waitUntil: 'load' });
  result.keyAfterReload = await page.$eval('#key', (field) => field.value);
  result.storedKey = await page.evaluate(() => localStorage.getItem('tessro.key'));

  result.health = await tryIt(page, 'e10');
  result.modelsWithKey = await tryIt(page, 'e9');
  await page.$eval('#key', (field) => { field.value = ''; field.dispatchEvent(new Event('input')); });
  result.modelsWithoutKey = await tryIt(page, 'e9');
  await page.$eval('#key', (field, key) => { field.value = key; field.dispatchEvent(new Event('input')); }, key);

  result.text = await tryIt(page, 'e0');

  await page.evaluate(() => { document.querySelector('#e1 details.try').open = true; });
  const picker = await page.$('#file-e1');
  await picker.uploadFile(imageFile);
  result.vision = await tryIt(page, 'e1');

  // The tabs switch the code blocks of their section.
  await page.click('#e0 .tabs button:nth-child(2)');
  result.tabs = await page.evaluate(() => {
    const shown = (lang) => !document.querySelector(`#e0 pre.code[data-lang="${lang}"]`).hidden;
    const on = [...document.querySelectorAll('#e0 .tabs button')].map((b) => b.classList.contains('on'));
    return { curl: shown('curl'), cs: shown('cs'), dart: shown('dart'), on,
             otherSection: !document.querySelector('#e2 pre.code[data-lang="curl"]').hidden };
  });
} catch (error) {
  result.error = String(error && error.stack ? error.stack : error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
