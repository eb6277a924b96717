// The workbench of quorveld in Debian's headless Chromium, driven through playwright-core (which
// never downloads a browser: it is pointed at /usr/bin/chromium). Each test file run starts its
// own quorveld on a free loopback port with --workbench over the build's demonstration files.
//
//   QUORVELD      the daemon to run
//   QUORVEL_DATA  the folder of the demonstration knowledge files (demo.qvs, demo-ru.qvs, ...)
//   SCREENSHOTS   where screenshots of the main views go
//   CHROMIUM      the browser (default /usr/bin/chromium)
//   WORKBENCH_URL a workbench already running (then no daemon is started)
//
// Tests wait for what the page shows, never for a fixed time. The first-load size and the time
// from the daemon's answer to the results in the page (and to the frame that paints them) are
// printed; the size and the time to the page are checked against the page's limits (100 KB,
// 100 ms). The painted time depends on when the browser next draws a frame, which a machine busy
// with other tests can delay, so it is reported only.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const QUORVELD = process.env.QUORVELD;
const DATA = process.env.QUORVEL_DATA;
const SHOTS = process.env.SCREENSHOTS || path.join(os.tmpdir(), 'quorvel-browser-screenshots');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const STEP = 20000; // the longest any one thing may take to appear

let daemon;
let base;
let browser;

function startDaemon(extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(QUORVELD, ['--listen', '127.0.0.1:0', '--workbench', '--data-dir', DATA, '--quiet', ...extra],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`quorveld exited with ${code}`)));
    readline.createInterface({ input: child.stderr }).on('line', (line) => {
      try {
        const event = JSON.parse(line);
        if (event.event === 'listening') resolve({ child, address: event.detail });
      } catch {
        // not a log line
      }
    });
  });
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  if (process.env.WORKBENCH_URL) {
    base = process.env.WORKBENCH_URL;
  } else {
    assert.ok(QUORVELD && DATA, 'QUORVELD and QUORVEL_DATA must be set');
    daemon = await startDaemon();
    base = `http://${daemon.address}`;
  }
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
});

function stopDaemon(started) {
  started.child.removeAllListeners('exit');
  started.child.kill('SIGTERM');
}

after(async () => {
  if (browser) await browser.close();
  if (daemon) stopDaemon(daemon);
});

// A fresh browser context (its own session storage) with a page that fails the test on any
// script error.
async function openPage(t, url, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...options });
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(STEP);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], 'the page raised no script error'));
  if (url) await page.goto(base + url);
  return page;
}

// Waits until the results of the search for `text` are on the page: searches run as one types, so
// the results of a shorter text may show first.
async function searched(page, text) {
  await page.locator('.exchange pre', { hasText: `<ByName>${text}</ByName>` }).first().waitFor({ state: 'attached' });
  await page.locator('#results li, #count').first().waitFor();
}

// Waits until the page's address satisfies `holds`. The page changes its address through the
// history interface, which the driver learns of a moment later, so the address is never read
// straight after what the page shows.
const urlReads = (page, holds) => page.waitForURL(holds, { waitUntil: 'commit' });

const shot = (page, name) => page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: true });

test('a search as one types lists the products, and a product opens with its details', async (t) => {
  const page = await openPage(t, '/');
  await page.locator('#q').pressSequentially('warf');
  await searched(page, 'warf');
  assert.deepEqual(await page.locator('#results li a').allTextContents(),
    ['Warfarin Demofarm 1 mg tablets', 'Warfarin Demofarm 5 mg tablets']);
  await urlReads(page, (url) => /[?&]q=warf(&|$)/.test(url.href)); // the search is in the URL
  await page.getByText('XML sent and received').click();
  await page.locator('.exchange pre', { hasText: '<ByName>warf</ByName>' }).waitFor();
  await shot(page, 'catalogue-search');

  await page.getByRole('link', { name: 'Warfarin Demofarm 5 mg tablets' }).click();
  await page.getByRole('heading', { level: 1, name: 'Warfarin Demofarm 5 mg tablets' }).waitFor();
  await urlReads(page, (url) => url.searchParams.get('product') === '{05000000-0000-0000-0000-000000000001}');
  for (const section of ['Items', 'Packages', 'Companies', 'ATC codes', 'Identifiers', 'Images', 'Documents'])
    await page.getByRole('heading', { level: 2, name: section, exact: true }).waitFor();
  await page.getByRole('heading', { name: 'Monitoring' }).waitFor();
  // The image arrives through the binary route as a blob.
  await page.waitForFunction(() => {
    const img = document.querySelector('.gallery img');
    return img && img.complete && img.naturalWidth > 0;
  });
  await shot(page, 'product');

  // The integrator's view: the exact request and both documents, with a copy button.
  await page.getByText('XML sent and received').click();
  const blocks = await page.locator('.exchange pre').allTextContents();
  assert.match(blocks[0], /^<Request><Detail><Product reference="\{05000000-0000-0000-0000-000000000001\}">/);
  assert.match(blocks[1], /^<ResultInformation><Xml requestName="Detail"\/>/);
  assert.match(blocks[2], /^<Result buildID="quorvel-demo-1.0"><Detail>/);
  // And how the file was opened.
  assert.match(blocks[3], /^<Initialize><DataFile path="[^"]*\/demo\.qvs"\/><\/Initialize>$/);
  assert.match(blocks[4], /^<InitializeData guid="\{[0-9A-F-]+\}"><Datafile buildID="quorvel-demo-1.0"/);

  // Back to the search, through the history, and its second page.
  await page.goBack();
  await page.locator('#results li').first().waitFor();
  await page.locator('#q').fill('%');
  await page.getByText(/^1–20 of \d+ products$/).waitFor();
  await page.getByRole('link', { name: 'Next' }).click();
  await page.getByText(/^21–\d+ of \d+ products$/).waitFor();
  await urlReads(page, (url) => url.searchParams.get('page') === '1');
});

test('the first load is small and results show soon after the answer', async (t) => {
  const page = await openPage(t, '/?q=warfarin');
  await page.waitForFunction(() => performance.getEntriesByName('quorvel-paint').length > 0);
  const figures = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const assets = performance.getEntriesByType('resource').filter((e) => e.initiatorType !== 'fetch');
    const calls = performance.getEntriesByType('resource').filter((e) => e.initiatorType === 'fetch');
    const sum = (entries, key) => entries.reduce((total, e) => total + e[key], 0);
    const render = performance.getEntriesByName('quorvel-render');
    const paint = performance.getEntriesByName('quorvel-paint');
    return {
      pageBytes: nav.transferSize + sum(assets, 'transferSize'),
      pageBodyBytes: nav.encodedBodySize + sum(assets, 'encodedBodySize'),
      apiBytes: sum(calls, 'transferSize'),
      renderMs: render[render.length - 1].duration,
      paintMs: paint[paint.length - 1].duration,
      resultsAtMs: performance.getEntriesByName('quorvel-painted').pop().startTime,
    };
  });
  console.log(`first load: ${figures.pageBytes} bytes for the page, script and style sheet ` +
    `(${figures.pageBodyBytes} of them bodies), ${figures.apiBytes} bytes of API answers; ` +
    `results in the page ${figures.renderMs.toFixed(1)} ms after the daemon's answer and painted ` +
    `${figures.paintMs.toFixed(1)} ms after it, ${figures.resultsAtMs.toFixed(0)} ms after navigation started`);
  assert.ok(figures.pageBytes < 100 * 1024, `first load ${figures.pageBytes} bytes`);
  assert.ok(figures.renderMs < 100, `results ${figures.renderMs} ms after the answer`);
});

// The showcase through the page's own controls: eight products, a profile, a health issue and two
// allergies.
test('the showcase prescription, built in the page, shows its findings as cards by kind', async (t) => {
  const page = await openPage(t, '/?view=rx');
  const prescribe = async (name, taken) => {
    const field = page.getByRole('searchbox', { name: 'Add a product' });
    await field.fill(name);
    await page.getByRole('button', { name: `${taken ? 'Already taken' : 'Prescribe'}: ${name}`, exact: true }).click();
    await page.locator('.medicines .name', { hasText: name }).waitFor();
  };
  await prescribe('Omeprazole Demofarm 20 mg gastro-resistant capsules', false);
  await prescribe('Clarithromycin Examplia 500 mg film-coated tablets', false);
  await prescribe('Amoxicillin Demofarm 500 mg capsules', false);
  for (const name of ['Warfarin Demofarm 5 mg tablets', 'Acetylsalicylic acid Examplia 100 mg gastro-resistant tablets',
    'Simvastatin Demofarm 40 mg film-coated tablets', 'Paracetamol Demofarm 500 mg tablets', 'Paracetamol Samplewell 500 mg tablets'])
    await prescribe(name, true);
  await page.getByLabel('Age (years)').fill('34');
  await page.getByLabel('Gender').selectOption('f');
  await page.getByLabel('Weight (kg)').fill('64');
  await page.getByLabel('Height (cm)').fill('168');
  await page.getByLabel('Pregnancy week').fill('13');
  await page.getByLabel('Breast-feeding').check();
  const choose = async (label, text, name) => {
    await page.getByRole('searchbox', { name: label, exact: true }).fill(text);
    await page.getByRole('button', { name: `Add: ${name}`, exact: true }).click();
    await page.locator('.chips li', { hasText: name }).waitFor();
  };
  await choose('Health issues', 'Peptic', 'Peptic ulcer');
  await choose('Allergies', 'Penicillins', 'Penicillins');
  await choose('Allergies', 'Ibuprofen', 'Ibuprofen');
  await page.getByRole('button', { name: 'Run the screening' }).click();
  await page.locator('.card').first().waitFor();

  const groups = await page.locator('.group h2').evaluateAll((hs) => hs.map((h) => h.firstChild.textContent));
  assert.deepEqual(groups, ['Drug–drug interactions', 'Health issues', 'Allergies', 'Cross-sensitivities',
    'Pregnancy', 'Lactation', 'Food', 'Duplicate therapy', 'Duplicate ingredients']);
  const worst = page.locator('.group').first().locator('.card').first();
  assert.match(await worst.getAttribute('class'), /rank-1/);
  assert.match(await worst.textContent(), /Contraindicated.*Clarithromycin.*Simvastatin/s);
  assert.match(await worst.textContent(), /rhabdomyolysis/);
  await shot(page, 'prescription-showcase');
  await page.locator('.findings').evaluate((el) => el.scrollIntoView());
  await page.screenshot({ path: path.join(SHOTS, 'prescription-cards.png') });

  // The request the page sent is the showcase's, element for element.
  const sent = await page.locator('.exchange pre').first().textContent();
  for (const part of ['<Pregnancy><Week>13</Week></Pregnancy>', '<Nursing>true</Nursing>', '<Food/>',
    '<DuplicateTherapy level="3"/>', '<DuplicateIngredient/>', '<Molecule reference="{01000000-0000-0000-0000-000000000019}"/>'])
    assert.ok(sent.includes(part), part);

  // Every text on the page stands out from its background by at least 4.5:1.
  const weakest = await page.evaluate(() => {
    const rgb = (value) => (value.match(/[\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => {
      const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const background = (el) => {
      for (let at = el; at; at = at.parentElement) {
        const color = rgb(getComputedStyle(at).backgroundColor);
        if (color.length === 3 || color[3] > 0) return color;
      }
      return [255, 255, 255];
    };
    let worst = { ratio: 21 };
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (!own || !el.getClientRects().length || el.closest('.offscreen, .skip, pre')) continue;
      const [a, b] = [luminance(rgb(getComputedStyle(el).color)), luminance(background(el))];
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (ratio < worst.ratio) worst = { ratio, text: el.textContent.trim().slice(0, 40), tag: el.tagName };
    }
    return worst;
  });
  assert.ok(weakest.ratio >= 4.5, `contrast ${weakest.ratio.toFixed(2)}:1 for ${weakest.tag} "${weakest.text}"`);

  // The link the page offers as the showcase answers the same.
  const cards = await page.locator('.card').count();
  await page.getByRole('link', { name: 'screening showcase' }).click();
  await page.waitForFunction((n) => document.querySelectorAll('.card').length === n && document.body.dataset.screened, cards);
});

test('doses: the dosing showcase shows dose warnings of every main kind', async (t) => {
  const page = await openPage(t, '/?view=rx');
  await page.getByRole('link', { name: 'dosing showcase' }).click();
  const doses = page.locator('.group', { has: page.getByRole('heading', { name: /^Doses/ }) });
  await doses.locator('.card').first().waitFor();
  const cards = await doses.locator('.card').evaluateAll((list) => list.map((c) => ({
    rank: c.className.match(/rank-(\d)/)[1], label: c.querySelector('.badge').textContent, title: c.querySelector('h3').textContent,
  })));
  const has = (label, title) => cards.some((c) => c.label === label && c.title === title);
  assert.ok(has('Contraindicated', 'Acetylsalicylic acid Samplewell 500 mg tablets'), 'a demographic contraindication');
  assert.ok(has('Frequency', 'Methotrexate Demofarm 2.5 mg tablets'), 'methotrexate more often than weekly');
  assert.ok(has('Duration', 'Amoxicillin Demofarm 250 mg/5 ml powder for oral suspension'), 'too short a course');
  assert.ok(has('Above the maximum', 'Paracetamol, all products together'), 'the combined paracetamol');
  assert.equal(cards[0].rank, '1', 'the most severe first');
  // Each product's dose went with its route and, where given, its indication.
  await page.getByText('XML sent and received').click();
  const sent = await page.locator('.exchange pre').first().textContent();
  assert.ok(sent.includes('<RouteOfAdministration reference="{0C000000-0000-0000-0000-000000000001}"/><Dosing><Dose><Value>10</Value><Unit>mg</Unit></Dose>' +
    '<Frequency><Hour>24</Hour></Frequency><Indications><Indication reference="{0F000000-0000-0000-0000-000000000011}"/></Indications></Dosing>'), sent);
  // Each product's fields are labelled with its name.
  assert.equal(await page.getByRole('combobox', { name: 'Indication (Methotrexate Demofarm 2.5 mg tablets)' }).inputValue(),
    '{0F000000-0000-0000-0000-000000000011}');
});

test('a shared prescription link reopens the same prescription and findings', async (t) => {
  const page = await openPage(t, '/?view=rx', { permissions: ['clipboard-read', 'clipboard-write'] });
  await page.getByRole('link', { name: 'screening showcase' }).click();
  await page.locator('.card').first().waitFor();
  await page.getByLabel('Weight (kg)').fill('70');
  await page.getByRole('button', { name: 'Copy a link to this prescription' }).click();
  await page.getByRole('status').filter({ hasText: 'Link copied.' }).waitFor();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  await urlReads(page, (url) => url.href === link);
  const medicines = await page.locator('.medicines .name').allTextContents();
  const titles = await page.locator('.card h3').allTextContents();

  const other = await openPage(t, null);
  await other.goto(link);
  await other.locator('.card').first().waitFor();
  assert.deepEqual(await other.locator('.medicines .name').allTextContents(), medicines);
  assert.deepEqual(await other.locator('.card h3').allTextContents(), titles);
  assert.equal(await other.getByLabel('Weight (kg)').inputValue(), '70');
  assert.ok(await other.getByLabel('Breast-feeding').isChecked());
});

test('the knowledge file can be switched and its language is shown; exceptions get the error view', async (t) => {
  const page = await openPage(t, '/?q=warfarin');
  await page.locator('#results li').first().waitFor();
  assert.equal(await page.locator('#lang').textContent(), 'English (en)');
  for (const [file, language, build] of [['demo-ru.qvs', 'Russian (ru)', 'quorvel-demo-1.0-ru'],
    ['demo-zh.qvs', 'Chinese (China) (zh-CN)', 'quorvel-demo-1.0-zh']]) {
    await page.getByLabel('Knowledge file').selectOption({ label: file }); // a file not opened yet
    await page.locator('#lang', { hasText: language }).waitFor();
    await urlReads(page, (url) => url.searchParams.get('file') === file);
    const shown = new URL(page.url()).searchParams;
    assert.deepEqual([shown.get('file'), shown.get('q')], [file, 'warfarin']);
    // The search was asked again, of the other file.
    await page.locator('.exchange pre', { hasText: `<Result buildID="${build}">` }).waitFor({ state: 'attached' });
    await page.locator('#results li').first().waitFor();
  }
  // The menu now names the language of each file opened.
  assert.deepEqual((await page.locator('#file option').allTextContents()).filter((o) => o.includes('·')).sort(),
    ['demo-ru.qvs · Russian (ru)', 'demo-zh.qvs · Chinese (China) (zh-CN)', 'demo.qvs · English (en)']);
  // An answer with an exception gets the error view, with the engine's message.
  await page.goto(`${base}/?file=demo.qvs&product=not-a-guid`);
  await page.getByRole('heading', { name: 'The engine answered with an exception' }).waitFor();
  assert.equal(await page.locator('.error p').textContent(), 'Bad GUID format.');
  await shot(page, 'error');
});

test('with an access token, the page asks for it and keeps it for the tab only',
  { skip: !QUORVELD && 'starts a daemon of its own: needs QUORVELD and QUORVEL_DATA' }, async (t) => {
  const secured = await startDaemon(['--token', 'w0rkbench']);
  t.after(() => stopDaemon(secured));
  const page = await openPage(t, null);
  await page.goto(`http://${secured.address}/?q=warfarin`);
  await page.getByLabel('Token').fill('w0rkbench');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.locator('#results li').first().waitFor();
  await page.reload();
  await page.locator('#results li').first().waitFor();
  assert.equal(await page.evaluate(() => localStorage.length), 0, 'nothing is kept beyond the tab');
});

test('a path nothing serves and an unknown view show the not-found view', async (t) => {
  const page = await openPage(t, null);
  const response = await page.goto(`${base}/no/such/page`);
  assert.equal(response.status(), 404);
  await page.getByRole('heading', { level: 1, name: 'Not found' }).waitFor();
  await page.goto(`${base}/?view=nonsense`);
  await page.getByRole('heading', { level: 1, name: 'Not found' }).waitFor();
  await page.goto(`${base}/?product={05000000-0000-0000-0000-000000000999}`);
  await page.getByText('No product has the reference').waitFor();
});

test('values from the URL stay text on the page and in the requests', async (t) => {
  const hostile = '<img src=x onerror="window.injected=1">\'"&';
  const page = await openPage(t, `/?q=${encodeURIComponent(hostile)}`);
  await page.locator('#count', { hasText: hostile }).waitFor();
  assert.equal(await page.locator('main img').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  await page.getByText('XML sent and received').click();
  assert.equal(await page.locator('.exchange pre').first().textContent(),
    '<Request><List><Product><ByName>&lt;img src=x onerror=&quot;window.injected=1&quot;&gt;&apos;&quot;&amp;</ByName></Product>' +
    '<Select><Filter><Range from="0" to="20"/></Filter></Select></List></Request>');
  await page.goto(`${base}/?view=rx&new=${encodeURIComponent(`{05000000-0000-0000-0000-000000000001}~~mg~~~~~${hostile}`)}`);
  await page.locator('.medicines .name', { hasText: hostile }).waitFor();
  assert.equal(await page.locator('main img').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
});

test('everything can be done from the keyboard alone', async (t) => {
  const page = await openPage(t, '/');
  await page.locator('#q:focus').waitFor(); // the search field has the focus at once
  await page.keyboard.type('simvastatin demofarm 40');
  await searched(page, 'simvastatin demofarm 40');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Simvastatin Demofarm 40 mg film-coated tablets');
  // The focus is shown.
  assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none');
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { level: 1, name: 'Simvastatin Demofarm 40 mg film-coated tablets' }).waitFor();

  // Tab to a control whose text is `label`, without the mouse.
  const tabTo = async (label, backwards = false) => {
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press(backwards ? 'Shift+Tab' : 'Tab');
      const focused = await page.evaluate(() => document.activeElement.textContent.trim());
      if (focused.startsWith(label)) return;
    }
    assert.fail(`no control "${label}" reached by Tab`);
  };
  await tabTo('Prescribe');
  await page.keyboard.press('Enter');
  await tabTo('Prescription', true);
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { level: 1, name: 'Prescription' }).waitFor();
  await page.locator('.medicines .name', { hasText: 'Simvastatin' }).waitFor();
  await tabTo('Run the screening');
  await page.keyboard.press('Enter');
  await page.locator('#findings .findings, #findings .count-line').first().waitFor();

  // A phone-sized screen keeps the same views usable.
  await page.setViewportSize({ width: 390, height: 844 });
  await shot(page, 'prescription-phone');
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
});

test('chromium --dump-dom on a search URL shows the demonstration file\'s warfarin products', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-dump-'));
  const args = ['--headless', '--dump-dom', '--virtual-time-budget=5000', `--user-data-dir=${profile}`];
  // Chromium refuses to run as root with its sandbox; CI runs as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const dom = await new Promise((resolve, reject) => {
    execFile(CHROMIUM, [...args, `${base}/?q=warfarin`], { timeout: 60000, maxBuffer: 1 << 24 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
  fs.rmSync(profile, { recursive: true, force: true });
  assert.match(dom, /<a href="[^"]*product=[^"]*">Warfarin Demofarm 1 mg tablets<\/a>/);
  assert.match(dom, /<a href="[^"]*product=[^"]*">Warfarin Demofarm 5 mg tablets<\/a>/);
});
