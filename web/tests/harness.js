// What the browser tests share: Debian's chromium driven by playwright-core, the page
// opened from its folder (file://) or from a small static server on 127.0.0.1, every
// request and every console message of the page noted, and the native programs run on
// the same input.
'use strict';
const { chromium } = require('playwright-core');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

/// The page's folder, the native programs and the browser, from the environment that
/// ctest sets (or the default build's places).
const root = path.resolve(__dirname, '..', '..');
const site = process.env.DERIV_SITE || path.join(root, 'build', 'web', 'site');
const deriv = process.env.DERIV || path.join(root, 'build', 'default', 'deriv');
const convergenza = process.env.CONVERGENZA || path.join(root, 'build', 'default', 'convergenza');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
// The screenshots of the plots go to the build's folder; DERIV_SCREENSHOTS=docs makes
// those of the README anew.
const screenshots = path.resolve(root, process.env.DERIV_SCREENSHOTS || path.join('build', 'web'));

/// Starts Debian's chromium headless, with nothing of its own on the network; in its
/// sandbox but where run as root, which chromium's sandbox refuses.
function launch() {
  return chromium.launch({
    executablePath: browserPath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-default-apps',
      '--no-first-run',
      '--no-default-browser-check',
    ],
  });
}

/// The types of the site's files, as a web server tells them.
const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

/// Serves the page's folder on 127.0.0.1 at a free port; resolves to the server.
function serve() {
  const server = http.createServer((request, response) => {
    const name = path.join(site, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!name.startsWith(site) || !fs.existsSync(name)) {
      response.writeHead(404).end();
      return;
    }
    const file = fs.statSync(name).isDirectory() ? path.join(name, 'index.html') : name;
    response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/// The address of the page: from its file, or from the server.
function pageAddress(server) {
  if (!server) return pathToFileURL(path.join(site, 'index.html')).href;
  return `http://127.0.0.1:${server.address().port}/index.html`;
}

/// Opens the page in a new context of the browser at width × 800 and waits until it is
/// ready; notes every request, every console error and every uncaught exception. Watched,
/// it notes the policy's violations too, as the page hears them (window.violations) and
/// as DevTools reports its issues (the code of each, and the details of the policy's);
/// init is a script of the test's own to run before the page's; touch makes it a device
/// of touch (a phone's, a tablet's).
async function openPage(browser, address, width = 1000, { watched = false, init = null, touch = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height: 800 }, acceptDownloads: true, hasTouch: touch });
  if (init) await context.addInitScript(init);
  if (watched) {
    await context.addInitScript(() => {
      window.violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`), true);
    });
  }
  const page = await context.newPage();
  const notes = { requests: [], errors: errorsOf(page), issues: [], policyIssues: [] };
  if (watched) {
    const cdp = await context.newCDPSession(page);
    cdp.on('Audits.issueAdded', ({ issue }) => {
      notes.issues.push(issue.code);
      if (issue.code === 'ContentSecurityPolicyIssue') notes.policyIssues.push(JSON.stringify(issue.details));
    });
    await cdp.send('Audits.enable');
  }
  page.on('request', (r) => notes.requests.push(r.url()));
  await page.goto(address);
  await page.waitForSelector('body[data-ready="yes"]');
  return { context, page, notes };
}

/// The requests that left the page's own folder (blob: and data: URLs are the page's own
/// memory, not requests).
function foreignRequests(notes, address) {
  const folder = address.slice(0, address.lastIndexOf('/') + 1);
  return notes.requests.filter((u) => !u.startsWith(folder) && !/^(blob|data):/.test(u));
}

/// Types line into the field and presses Enter; resolves to the outcome the page tells.
async function ask(page, line) {
  await page.fill('#count', line);
  await page.press('#count', 'Enter');
  return {
    outcome: await page.getAttribute('#status', 'data-outcome'),
    status: await page.textContent('#status'),
    report: await page.textContent('#report'),
  };
}

/// Follows a download link; resolves to the name and the bytes of the file.
async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const name = file.suggestedFilename();
  const bytes = fs.readFileSync(await file.path());
  return { name, text: bytes.toString('latin1') };
}

/// The errors of page as they come: uncaught exceptions and the console's errors.
function errorsOf(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  return errors;
}

/// Runs a native program in a new folder with input on its standard input and no
/// gnuplot to find; resolves to its output, its diagnostics, its status and its files.
function runNative(program, input, environment = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-web-'));
  try {
    const run = spawnSync(program, [], {
      cwd: folder,
      // What a terminal of UTF-8 sends.
      input: Buffer.from(input, 'utf8'),
      encoding: 'latin1',
      env: { PATH: '/nonexistent', ...environment },
    });
    const files = {};
    for (const name of fs.readdirSync(folder)) files[name] = fs.readFileSync(path.join(folder, name), 'latin1');
    return { stdout: run.stdout, stderr: run.stderr, status: run.status, files };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

/// The native deriv's answer to one line, followed by 500 for a question asked again:
/// how many times it asked, its report line, its diagnostic and its file.
function nativeAnswer(line) {
  const run = runNative(deriv, `${line}\n500\n\n\n`);
  const lines = run.stdout.split('\n');
  return {
    prompts: lines.filter((l) => l.startsWith(' Introduci il numero')).length,
    report: lines.find((l) => l.startsWith(' Errore Massimo:')),
    diagnostic: run.stderr.trim(),
    data: run.files.deriv_data,
  };
}

module.exports = {
  types, launch, serve, pageAddress, openPage, foreignRequests, ask, download, runNative,
  nativeAnswer, errorsOf,
  site, deriv, convergenza, screenshots,
};
