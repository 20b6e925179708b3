// The page in one file (deriv.html), in a real browser: alone in an empty folder, opened
// from it and from a web server that serves nothing else, it asks nothing of anything
// beside it, breaks none of its policy, and gives the site page's own answers and files;
// a page of the site that index.html links to (the worksheet) is inside it, shown where
// its link leads. And one_file.js on a small site of its own: what it puts in, and how.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const h = require('./harness');

const builder = path.join(__dirname, '..', 'make', 'one_file.js');
const oneFile = path.join(h.site, 'deriv.html');

/// A new empty folder, removed after the test.
function folder(t) {
  const made = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-one-file-'));
  t.after(() => fs.rmSync(made, { recursive: true, force: true }));
  return made;
}

/// Serves the one file of a folder, and nothing else, on 127.0.0.1; resolves to its address.
function serveAlone(t, file) {
  const server = http.createServer((request, response) => {
    if (new URL(request.url, 'http://x').pathname !== `/${path.basename(file)}`) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': 'text/html' }).end(fs.readFileSync(file));
  });
  t.after(() => server.close());
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}/${path.basename(file)}`)));
}

/// Opens a page with every request, error and policy violation noted, the page's own and
/// those DevTools reports; init is a script of the test's to run before the page's.
function openNoted(browser, address, init = null) {
  return h.openPage(browser, address, 1000, { watched: true, init });
}

/// A browser without WebAssembly's SIMD, as far as the page can tell: it refuses every
/// module it is asked to validate, the page's probe of SIMD among them.
function withoutSimd() {
  WebAssembly.validate = () => false;
}

/// What a page answers and writes: the report line and deriv_data at 10 and 1000, the
/// sweep's file and minima, and where the sweep ran.
async function answers(page) {
  const found = {};
  for (const n of ['10', '1000']) {
    found[`report ${n}`] = (await h.ask(page, n)).report;
    found[`deriv_data ${n}`] = (await h.download(page, '#deriv-data')).text;
  }
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
  found.convergenza_data = (await h.download(page, '#convergenza-data')).text;
  found.minima = await page.textContent('#minima');
  found.where = await page.getAttribute('body', 'data-sweep');
  return found;
}

/// The local pages that the site's index.html links to, which the one file holds.
function linkedPages(site) {
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  return [...html.matchAll(/\bhref="([^"#?:]+\.html)(?:#[^"]*)?"/g)].map((m) => m[1]).filter((name) => name !== 'index.html' && fs.existsSync(path.join(site, name)));
}

test('the page in one file, with nothing beside it', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const site = await openNoted(browser, h.pageAddress(null));
  const expected = await answers(site.page);
  assert.equal(expected.where, 'worker');
  await site.context.close();

  const html = fs.readFileSync(oneFile, 'utf8');
  await t.test('it holds everything: no file of the site named in it', () => {
    const named = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map((m) => m[1]).filter((a) => !/^(#|data:|blob:)/.test(a));
    assert.deepEqual(named, []);
    assert.ok(html.includes('Copyright (c) 2022 Leon Sorokin'), "uPlot's notice");
    const policy = /<meta http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(html)[1];
    assert.ok(!policy.includes("'self'") && !policy.includes("'unsafe-inline'"), policy);
    // uPlot, the two builds of the module, the page's script.
    assert.match(policy, /script-src 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/=]+'){4};/);
  });

  const alone = folder(t);
  const copy = path.join(alone, 'deriv.html');
  fs.copyFileSync(oneFile, copy);
  const ways = [
    ['its folder', pathToFileURL(copy).href, null, 'simd'],
    ['a web server', await serveAlone(t, copy), null, 'simd'],
    ['its folder, in a browser without SIMD', pathToFileURL(copy).href, withoutSimd, 'plain'],
  ];
  for (const [way, address, init, build] of ways) {
    await t.test(`from ${way}, it answers as the site's page does and asks for nothing`, async () => {
      const { page, notes, context } = await openNoted(browser, address, init);
      assert.equal(await page.getAttribute('body', 'data-module'), build);
      const found = await answers(page);
      for (const [what, value] of Object.entries(expected)) assert.ok(found[what] === value, `${what}: as the site's page`);
      assert.deepEqual(notes.requests.filter((u) => !/^(blob|data):/.test(u)), [address], 'the file alone');
      assert.deepEqual(await page.evaluate(() => window.violations), []);
      assert.deepEqual(notes.issues, []);
      assert.deepEqual(notes.errors, []);
      await context.close();
    });
  }

  await t.test('each page the site links to is inside it, shown where its link leads', async () => {
    // The site's own, if it has any yet; and a worksheet made here, in a copy of the site.
    const made = folder(t);
    for (const name of fs.readdirSync(h.site)) fs.copyFileSync(path.join(h.site, name), path.join(made, name));
    fs.writeFileSync(path.join(made, 'scheda_di_prova.html'),
      '<!doctype html><html lang="it"><head><title>Scheda di prova</title></head>' +
      '<body><h1 id="inizio">Scheda di prova</h1><p id="passo">Un passo.</p><p><a href="#passo">al passo</a></p></body></html>');
    const index = path.join(made, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('</main>', '<p><a id="alla-scheda" href="scheda_di_prova.html">Scheda</a></p>\n</main>'));
    const built = path.join(folder(t), 'deriv.html');
    assert.equal(spawnSync(process.execPath, [builder, made, built]).status, 0);
    const sites = [[h.site, oneFile], [made, built]];
    for (const [from, file] of sites) {
      for (const name of linkedPages(from)) {
        const id = `inclusa-${path.basename(name, '.html').replace(/[^A-Za-z0-9_-]/g, '-')}`;
        const { page, context, notes } = await openNoted(browser, pathToFileURL(file).href);
        const section = page.locator(`#${id}`);
        assert.equal(await section.isVisible(), false, `${name}: hidden until its link is followed`);
        await page.click(`a[href="#${id}"]`);
        assert.equal(await section.isVisible(), true, `${name}: shown at its link`);
        if (name === 'scheda_di_prova.html') {
          assert.equal(await section.getAttribute('aria-label'), 'Scheda di prova');
          await page.click(`#${id} a[href="#${id}-passo"]`);
          assert.equal(await page.isVisible(`#${id}-passo`), true, 'its own anchors lead within it');
        }
        await page.click(`#${id} .inclusa-torna a`);
        assert.equal(await section.isVisible(), false, `${name}: hidden again back at the page`);
        assert.deepEqual(await page.evaluate(() => window.violations), []);
        assert.deepEqual(notes.errors, []);
        await context.close();
      }
    }
    assert.ok(linkedPages(made).includes('scheda_di_prova.html'));
    // The worksheet inside: its answers kept across a reload by the page's own script,
    // its steps' links setting the page's count.
    const { page, context, notes } = await openNoted(browser, pathToFileURL(oneFile).href);
    await page.click('a[href="#inclusa-laboratorio"]');
    await page.fill('#inclusa-laboratorio [data-question="1"]', 'a x = π/2');
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    await page.click('a[href="#inclusa-laboratorio"]');
    assert.equal(await page.inputValue('#inclusa-laboratorio [data-question="1"]'), 'a x = π/2');
    await page.click('#inclusa-laboratorio a[href="#n=1000"]');
    await page.waitForFunction(() => document.getElementById('report').textContent.includes('k=          506'));
    assert.equal(await page.isVisible('#inclusa-laboratorio'), false, 'the page shown again');
    assert.deepEqual(await page.evaluate(() => window.violations), []);
    assert.deepEqual(notes.errors, []);
    await context.close();
    // The worksheet of the site is one of its pages, inside the one file too.
    assert.ok(linkedPages(h.site).includes('laboratorio.html'));
  });
});

test('one_file.js on a small site', async (t) => {
  const site = folder(t);
  const write = (name, text) => fs.writeFileSync(path.join(site, name), text);
  write('index.html', `<!doctype html><html><head>
<meta http-equiv="Content-Security-Policy"
      content="default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:">
<link rel="stylesheet" href="page.css">
</head><body><main><a href="scheda.html#passo">al passo</a> <a href="altro.html">altro</a></main>
<script src="uPlot.iife.min.js"></script><script src="page.js"></script></body></html>`);
  write('page.css', 'p { color: #111; }');
  write('scheda.css', 'p { margin: 0; }');
  write('uPlot.iife.min.js', 'var uPlot = "</script>";');
  write('uPlot.LICENSE', 'MIT, of its authors */ so');
  write('page.js', 'document.title = "pronta";');
  write('figura.png', Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  write('scheda.html', `<!doctype html><html><head><title>La "scheda"</title>
<link rel="stylesheet" href="page.css"><link rel="stylesheet" href="scheda.css"></head>
<body><h1 id="passo">Passo</h1><a href="#passo">qui</a> <a href="index.html">pagina</a> <a href="index.html#x">x</a>
<img src="figura.png" alt="figura"><img src="manca.png" alt="manca"><script>alert(1)</script></body></html>`);
  const out = path.join(folder(t), 'one.html');
  const run = spawnSync(process.execPath, [builder, site, out], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const html = fs.readFileSync(out, 'utf8');
  const checks = [
    ['the style sheet inside', html.includes('<style>p { color: #111; }</style>')],
    ['the scripts inside, the end of a script in one written apart', html.includes('var uPlot = "<\\/script>";') && html.includes('<script>document.title = "pronta";</script>')],
    ["uPlot's notice with its code, its comment kept whole", html.includes('/*! uPlot, MIT, of its authors * / so\n*/\nvar uPlot')],
    ['the linked page as a section, named by its title', html.includes('<section id="inclusa-scheda" class="inclusa" aria-label="La &quot;scheda&quot;">')],
    ['the link to a place in it, to that place in the section', html.includes('<a href="#inclusa-scheda-passo">al passo</a>')],
    ['a link to a page that is not there, kept', html.includes('<a href="altro.html">altro</a>')],
    ['its ids and the links to them apart from the page', html.includes('id="inclusa-scheda-passo"') && html.includes('<a href="#inclusa-scheda-passo">qui</a>')],
    ['its links to the page, to the top of the page', html.includes('<a href="#">pagina</a>') && html.includes('<a href="#x">x</a>')],
    ['its image as data, one not there as it was', html.includes('src="data:image/png;base64,iVBORw=="') && html.includes('src="manca.png"')],
    ['its own style sheet under it, the page one once', html.includes('#inclusa-scheda {\np { margin: 0; }\n}') && html.split('p { color: #111; }').length === 2],
    ['its script left out', !html.includes('alert(1)')],
  ];
  for (const [what, holds] of checks) assert.ok(holds, what);
  // The policy: the hashes of what it holds, and nothing of its own files.
  const policy = /content="([^"]*)"/.exec(html)[1];
  const hash = (text) => `'sha256-${require('node:crypto').createHash('sha256').update(text).digest('base64')}'`;
  const inside = (tag) => [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))].map((m) => hash(m[1]));
  assert.equal(policy, `default-src 'none'; script-src ${inside('script').join(' ')}; style-src ${inside('style').join(' ')}; img-src data:`);

  // A page that links to no other: nothing more than its own files.
  write('index.html', fs.readFileSync(path.join(site, 'index.html'), 'utf8').replace(/<a href[^\n]*<\/main>/, '</main>'));
  assert.equal(spawnSync(process.execPath, [builder, site, out]).status, 0);
  assert.ok(!fs.readFileSync(out, 'utf8').includes('inclusa'));
  // A file the page names that is not there stops the build.
  fs.rmSync(path.join(site, 'page.js'));
  const missing = spawnSync(process.execPath, [builder, site, out], { encoding: 'utf8' });
  assert.notEqual(missing.status, 0);
  assert.match(missing.stderr, /the script page\.js is not in /);
});
