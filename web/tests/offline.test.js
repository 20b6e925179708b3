// The app a phone keeps, in chromium: served from localhost, the site installs its
// service worker at the first visit; with the network gone (the browser set offline and
// the server answering nothing), an answer, the plots, the sweep and the worksheet work,
// and with a network that hangs, the page kept;
// a site changed by the teacher is what the next visit online shows, and what is kept
// from then on; the manifest parses as the browser reads it and its icons load. From a
// file and in the page in one file, no service worker starts and nothing is told missing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const h = require('./harness');

const builder = path.join(__dirname, '..', 'make', 'offline.js');

/// A copy of the site, which the test may change as a teacher updates theirs.
function copySite(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-offline-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  for (const name of fs.readdirSync(h.site)) fs.copyFileSync(path.join(h.site, name), path.join(folder, name));
  return folder;
}

/// The files sw.js keeps, as the build listed them.
const keptFiles = (folder) => JSON.parse(/^const site = (.*);$/m.exec(fs.readFileSync(path.join(folder, 'sw.js'), 'utf8'))[1]).files;

/// Serves folder on 127.0.0.1; while down is set drops every connection unanswered, as
/// a network that has gone, and while hung leaves every request unanswered, as one that
/// hangs; notes every path asked for.
async function serveFolder(folder) {
  const state = { down: false, hung: false, asked: [] };
  const server = http.createServer((request, response) => {
    if (state.down) {
      request.socket.destroy();
      return;
    }
    if (state.hung) return;
    const name = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    state.asked.push(path.relative(folder, name));
    if (!name.startsWith(folder) || !fs.existsSync(name) || fs.statSync(name).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': h.types[path.extname(name)] || 'application/octet-stream' });
    response.end(fs.readFileSync(name));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.address = `http://127.0.0.1:${server.address().port}/`;
  // Ends the connections that are open, those left hanging among them.
  state.drop = () => server.closeAllConnections();
  state.close = () => {
    server.closeAllConnections();
    server.close();
  };
  return state;
}

/// Opens a page of the site in context, noting its errors; waits for the page's start
/// where it is the page.
async function visit(context, address) {
  const page = await context.newPage();
  const errors = h.errorsOf(page);
  await page.goto(address);
  if (address.endsWith('index.html')) await page.waitForSelector('body[data-ready="yes"]');
  return { page, errors };
}

/// Waits until fn, awaited in the page with arg, holds, for at most twenty seconds.
async function until(page, fn, arg) {
  for (const start = Date.now(); !(await page.evaluate(fn, arg)); await new Promise((r) => setTimeout(r, 50))) {
    if (Date.now() - start > 20000) assert.fail(`not within 20 s: ${fn}`);
  }
}

/// The version of the site that the service worker keeps, once it alone is kept.
const keptVersion = (page) =>
  page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    const names = await caches.keys();
    return names.length === 1 ? names[0] : null;
  });

/// The version sw.js names.
const versionOf = (folder) => `deriv-${/"version":"([0-9a-f]+)"/.exec(fs.readFileSync(path.join(folder, 'sw.js'), 'utf8'))[1]}`;

test('the site kept on the device, offline and updated', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const folder = copySite(t);
  const site = await serveFolder(folder);
  t.after(() => site.close());
  const context = await browser.newContext({ acceptDownloads: true });
  const native = h.runNative(h.deriv, '10\n\n\n');
  const report = native.stdout.split('\n').find((l) => l.startsWith(' Errore Massimo:'));

  await t.test('the first visit keeps every file of the site', async () => {
    const { page, errors } = await visit(context, `${site.address}index.html`);
    await until(page, async () => (await caches.keys()).length === 1 && navigator.serviceWorker.controller !== null);
    assert.equal(await keptVersion(page), versionOf(folder));
    const kept = await page.evaluate(async () => {
      const cache = await caches.open((await caches.keys())[0]);
      return (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1)).sort();
    });
    assert.deepEqual(kept, [...keptFiles(folder)].sort());
    assert.deepEqual(errors, []);
    await page.close();
  });

  await t.test('offline: an answer, the plots, the sweep and the worksheet', async () => {
    site.down = true;
    await context.setOffline(true);
    const { page, errors } = await visit(context, `${site.address}index.html`);
    assert.equal((await h.ask(page, '10')).report, report);
    const file = await h.download(page, '#deriv-data');
    assert.ok(file.text === native.files.deriv_data, 'deriv_data is the native one');
    for (const id of ['derivative', 'error']) assert.equal(await page.isVisible(`#${id} canvas`), true, id);
    await page.click('#sweep-start');
    await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    assert.equal(await page.getAttribute('body', 'data-sweep'), 'worker');
    assert.equal(await page.isVisible('#convergence canvas'), true);
    assert.equal(await page.textContent('#missing'), '');
    assert.deepEqual(errors, []);
    await page.click('#worksheet');
    await page.waitForLoadState();
    assert.match(await page.textContent('h1'), /\S/);
    assert.equal(await page.evaluate(() => location.pathname), '/laboratorio.html');
    // The folder itself is its page, as it is online.
    const folderVisit = await visit(context, site.address);
    assert.equal(await folderVisit.page.evaluate(() => document.getElementById('count') !== null), true);
    await page.close();
    await folderVisit.page.close();
  });

  await t.test('a network that hangs: the kept page, once the wait is over', async () => {
    site.down = false;
    await context.setOffline(false);
    site.hung = true;
    try {
      const { page, errors } = await visit(context, `${site.address}index.html`);
      assert.equal((await h.ask(page, '10')).report, report);
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      site.hung = false;
      site.drop();
    }
  });

  await t.test('a changed site is what the next visit online shows, and is kept', async () => {
    const old = versionOf(folder);
    const index = path.join(folder, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<h1>deriv</h1>', '<h1>deriv, nuova</h1>'));
    assert.equal(spawnSync(process.execPath, [builder, folder, path.join(folder, 'sw.js'), ...keptFiles(folder)]).status, 0);
    assert.notEqual(versionOf(folder), old, 'the change is a new version');
    const online = await visit(context, `${site.address}index.html`);
    assert.equal(await online.page.textContent('h1'), 'deriv, nuova');
    await until(online.page, async (v) => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === v;
    }, versionOf(folder));
    await online.page.close();
    site.down = true;
    await context.setOffline(true);
    const offline = await visit(context, `${site.address}index.html`);
    assert.equal(await offline.page.textContent('h1'), 'deriv, nuova');
    assert.deepEqual([...online.errors, ...offline.errors], []);
    await offline.page.close();
    site.down = false;
    await context.setOffline(false);
  });

  await t.test('the manifest parses as the browser reads it, and its icons load', async () => {
    for (const from of ['index.html', 'laboratorio.html']) {
      const { page } = await visit(context, `${site.address}${from}`);
      const cdp = await context.newCDPSession(page);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.equal(manifest.url, `${site.address}manifest.webmanifest`, from);
      assert.deepEqual(manifest.errors, [], from);
      const data = JSON.parse(manifest.data);
      assert.equal(data.short_name, 'deriv');
      assert.equal(new URL(data.start_url, manifest.url).href, `${site.address}index.html`);
      assert.match(data.theme_color, /^#[0-9a-f]{6}$/);
      assert.match(data.background_color, /^#[0-9a-f]{6}$/);
      assert.ok(data.icons.some((i) => i.purpose === 'maskable'), "an icon for a phone's masks");
      // Each icon as the page's image would load it, of the size the manifest says.
      for (const icon of data.icons) {
        const [width, height] = icon.sizes.split('x').map(Number);
        const loaded = await page.evaluate(async (src) => {
          const image = new Image();
          image.src = src;
          await image.decode();
          return [image.naturalWidth, image.naturalHeight];
        }, new URL(icon.src, manifest.url).href);
        assert.deepEqual(loaded, [width, height], icon.src);
      }
      await page.close();
    }
  });

  await context.close();
});

test('from a file, and in the page in one file over HTTP, no service worker starts', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const site = await serveFolder(h.site);
  t.after(() => site.close());
  for (const address of [h.pageAddress(null), `${site.address}deriv.html`]) {
    const context = await browser.newContext();
    const { page, errors } = await visit(context, address);
    await page.waitForSelector('body[data-ready="yes"]');
    await h.ask(page, '10');
    const workers = await page.evaluate(async () =>
      'serviceWorker' in navigator && location.protocol !== 'file:' ? (await navigator.serviceWorker.getRegistrations()).length : 0,
    );
    assert.equal(workers, 0, address);
    assert.equal(await page.textContent('#missing'), '', address);
    assert.deepEqual(errors, [], address);
    await context.close();
  }
  assert.ok(!site.asked.includes('sw.js') && !site.asked.includes('manifest.webmanifest'), site.asked.join(', '));
});
