// The page and its worksheet under axe-core's rules, at a phone's width and a laptop's:
// before an answer, after one, after the sweep, and the worksheet; no violation of
// serious or critical impact.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./harness');

const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/// The serious and critical violations of axe's rules on the page as it stands, each as
/// its rule and the elements it names.
async function serious(page) {
  // Evaluated by the driver, as the page's policy lets no script in; its preload of the
  // style sheets would fetch them, which the policy refuses.
  await page.evaluate(axeSource);
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'], preload: false }));
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

test('no serious or critical violation of axe-core\'s rules', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  for (const width of [360, 1280]) {
    await t.test(`at ${width} px`, async () => {
      const { page, notes, context } = await h.openPage(browser, h.pageAddress(null), width);
      const states = [
        ['before an answer', async () => {}],
        ['after an answer', async () => assert.equal((await h.ask(page, '1000')).outcome, 'value')],
        ['after a refused answer', async () => assert.equal((await h.ask(page, 'dieci')).outcome, 'failure')],
        ['after the sweep', async () => {
          await page.click('#sweep-start');
          await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
          await page.click('#deriv-table summary');
        }],
        ['on the worksheet', async () => {
          await Promise.all([page.waitForURL(/laboratorio\.html(#.*)?$/), page.click('a#worksheet')]);
        }],
      ];
      for (const [state, reach] of states) {
        await reach();
        assert.deepEqual(await serious(page), [], `${width} px, ${state}`);
      }
      assert.deepEqual(notes.errors, []);
      await context.close();
    });
  }
});
