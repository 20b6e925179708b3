// The page under its own Content-Security-Policy, in a real browser, from its file and
// from a web server: everything it does (the field, the slider, the readouts, the sweep
// in its workers, the legend, the downloads) with no violation of it reported, neither
// to the page nor to the browser's own log (DevTools' issues); a violation made on
// purpose is reported by both, so the silence means something. The downloads are text
// under the console programs' names.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// The type of the downloads: text, but not text/plain, to which the browser would add
/// ".txt" (deriv_data.txt), as the test of the names would tell.
const fileType = 'text/x-deriv-data';

/// What the page's policy must say, directive by directive: each source it must list,
/// and those it must not.
const policy = {
  'default-src': { has: ["'none'"] },
  'script-src': { has: ["'self'", "'wasm-unsafe-eval'"], not: ["'unsafe-inline'", "'unsafe-eval'", '*', 'data:', 'blob:'] },
  'style-src': { has: ["'self'"], not: ["'unsafe-inline'", '*'] },
  'worker-src': { has: ['blob:'], not: ['*'] },
  'base-uri': { has: ["'none'"] },
  'form-action': { has: ["'none'"] },
};

/// The directives of a policy's text.
function directives(text) {
  return Object.fromEntries(text.split(';').map((d) => d.trim().split(/\s+/)).filter((d) => d[0]).map(([name, ...sources]) => [name, sources]));
}

/// Opens the page with its violations noted as the page hears them, and as DevTools
/// does, and the type of every Blob it makes an address of.
async function openWatched(browser, address) {
  const { context, page, notes } = await h.openPage(browser, address, 1000, {
    watched: true,
    init: () => {
      window.blobTypes = [];
      const create = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob) => {
        window.blobTypes.push(blob.type);
        return create(blob);
      };
    },
  });
  return { context, page, issues: notes.policyIssues, errors: notes.errors };
}

for (const way of ['file', 'http']) {
  test(`the page under its policy, from ${way === 'file' ? 'its file' : 'a web server'}`, async (t) => {
    const server = way === 'http' ? await h.serve() : null;
    const browser = await h.launch();
    t.after(async () => {
      await browser.close();
      if (server) server.close();
    });
    const { page, issues, errors } = await openWatched(browser, h.pageAddress(server));

    await t.test('the page holds its policy', async () => {
      const texts = await page.$$eval('meta[http-equiv="Content-Security-Policy"]', (all) => all.map((m) => m.content));
      assert.equal(texts.length, 1);
      const d = directives(texts[0]);
      for (const [name, { has, not = [] }] of Object.entries(policy)) {
        assert.ok(d[name], `${name} is there`);
        for (const s of has) assert.ok(d[name].includes(s), `${name} has ${s}`);
        for (const s of not) assert.ok(!d[name].includes(s), `${name} has no ${s}`);
      }
      assert.equal(await page.$$eval('[style]', (all) => all.filter((e) => !e.closest('.uplot')).length), 0, 'no style written in an element');
      assert.equal(await page.$$eval('script:not([src])', (all) => all.length), 0, 'no script inline');
    });

    await t.test('everything the page does breaks none of it', async () => {
      await h.ask(page, '10');
      await page.fill('#slider', '1000');
      await page.focus('#error .readout');
      await page.keyboard.press('End');
      const over = page.locator('#derivative .u-over');
      const box = await over.boundingBox();
      await over.hover({ position: { x: box.width / 2, y: box.height / 2 } });
      const deriv = await h.download(page, '#deriv-data');
      assert.equal(deriv.name, 'deriv_data');
      await page.click('#sweep-start');
      await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
      assert.equal(await page.getAttribute('body', 'data-sweep'), 'worker', 'the workers start under the policy');
      await page.locator('#convergence .legend input[type="checkbox"]').nth(1).press('Space');
      const sweep = await h.download(page, '#convergenza-data');
      assert.equal(sweep.name, 'convergenza_data');
      await page.setViewportSize({ width: 360, height: 740 });
      await page.evaluate(() => new Promise(requestAnimationFrame));
      assert.deepEqual(await page.evaluate(() => window.violations), []);
      assert.deepEqual(issues, []);
      assert.deepEqual(errors, []);
    });

    await t.test('the downloads are text, of a type the browser adds no extension for', async () => {
      const types = await page.evaluate(() => window.blobTypes);
      // The workers' script, then one file a download.
      assert.deepEqual(types.filter((type) => type !== 'text/javascript'), [fileType, fileType]);
      for (const id of ['deriv-data', 'convergenza-data']) assert.equal(await page.getAttribute(`#${id}`, 'type'), fileType);
    });

    await t.test('a violation made on purpose is reported to the page and to DevTools', async () => {
      await page.evaluate(() => document.body.setAttribute('style', 'color: red'));
      await page.waitForFunction(() => window.violations.length > 0);
      assert.deepEqual(await page.evaluate(() => window.violations), ['style-src-attr inline']);
      for (let i = 0; i < 100 && issues.length === 0; ++i) await page.waitForTimeout(20);
      assert.equal(issues.length, 1, 'DevTools has the issue');
    });
  });
}
