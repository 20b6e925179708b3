// The three engines a class brings, each driven the same few ways: Chromium by
// playwright-core (as the other browser tests), Firefox ESR over WebDriver BiDi (its
// own, on a WebSocket), WebKitGTK's MiniBrowser over classic WebDriver (WebKitWebDriver,
// on an X server of the tests' own, Xvfb). All three are Debian's. A session opens an
// address (and then others, in the same window), runs a function in the page with one
// argument given and its result taken as JSON, types into a field with the keyboard,
// clicks an element and saves a download; a test needs nothing more to do what a
// student does.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const h = require('./harness');

/// Debian's programs of each engine (MiniBrowser where libwebkit2gtk puts it).
const programs = {
  chromium: ['/usr/bin/chromium'],
  firefox: ['/usr/bin/firefox-esr'],
  webkit: ['/usr/bin/WebKitWebDriver', miniBrowser(), '/usr/bin/Xvfb'],
};

function miniBrowser() {
  const lib = '/usr/lib';
  for (const arch of fs.existsSync(lib) ? fs.readdirSync(lib) : []) {
    for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const file = path.join(lib, arch, version, 'MiniBrowser');
      if (fs.existsSync(file)) return file;
    }
  }
  return '/usr/lib/MiniBrowser';
}

/// What an engine lacks of its programs ([] where it has them all).
function lacking(engine) {
  return programs[engine].filter((file) => !fs.existsSync(file));
}

/// WebDriver's keys that a test types besides characters.
const keys = { Enter: '\uE007', ArrowRight: '\uE014', ArrowLeft: '\uE012', Tab: '\uE004' };

/// The page-side wrapper of a test's function: called with its argument, awaited, its
/// result as JSON (undefined as null).
const wrapped = (fn) =>
  `(arg) => Promise.resolve((${fn})(arg)).then((v) => JSON.stringify(v === undefined ? null : v))`;

/// Waits up to ms for a line of a child's error stream that matches pattern; resolves
/// to the match.
function awaitLine(child, pattern, ms, what) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms:\n${seen}`)), ms);
    const read = (chunk) => {
      seen += chunk;
      const m = seen.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    };
    child.stderr.on('data', read);
    if (child.stdout) child.stdout.on('data', read);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what}: ended (${code}):\n${seen}`));
    });
  });
}

/// Ends a child we started, and waits for its end.
function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 5000).unref();
  });
}

/// Waits up to ms for the file name to be saved whole in folder, as the engine saves a
/// download; resolves to its name and its bytes (as latin1), and takes it away, so that
/// the next download of the name is seen anew.
async function saved(folder, name, ms = 20000) {
  const file = path.join(folder, name);
  let size = -1;
  for (const start = Date.now(); Date.now() - start < ms; await new Promise((r) => setTimeout(r, 100))) {
    // Whole: there, of a size that stays, with no part file beside it.
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    const partial = fs.readdirSync(folder).some((f) => f.startsWith(name) && f !== name);
    if (now >= 0 && now === size && !partial) {
      const text = fs.readFileSync(file, 'latin1');
      fs.rmSync(file);
      return { name, text, folder: fs.readdirSync(folder).filter((f) => !f.startsWith('.')) };
    }
    size = now;
  }
  throw new Error(`no ${name} saved in ${folder} within ${ms} ms: ${fs.readdirSync(folder).join(', ')}`);
}

/// Chromium through playwright-core, as the other browser tests drive it.
async function chromium() {
  const browser = await h.launch();
  return {
    async open(address, width) {
      const context = await browser.newContext({ viewport: { width, height: 800 }, acceptDownloads: true });
      const page = await context.newPage();
      const errors = h.errorsOf(page);
      await page.goto(address);
      return {
        errors,
        evaluate: async (fn, arg = null) => JSON.parse(await page.evaluate(`(${wrapped(fn)})(${JSON.stringify(arg)})`)),
        async type(selector, text, key) {
          await page.fill(selector, '');
          await page.type(selector, text);
          if (key) await page.press(selector, key);
        },
        async press(selector, key) {
          await page.press(selector, key);
        },
        click: (selector) => page.click(selector),
        download: (selector) => h.download(page, selector),
        goto: (to) => page.goto(to),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

/// The Firefox preferences of a test's profile: nothing of its own on the network, no
/// first-run pages, and no downloads panel, which in a headless Firefox takes the
/// keyboard after each download.
const firefoxPreferences = {
  'browser.download.alwaysOpenPanel': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.startup.page': 0,
  'browser.newtabpage.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.aboutwelcome.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'datareporting.healthreport.uploadEnabled': false,
  'toolkit.telemetry.enabled': false,
  'app.update.disabledForTesting': true,
  'app.normandy.enabled': false,
  'extensions.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'services.settings.server': '',
  'remote.prefs.recommended': true,
};

/// A WebDriver BiDi connection: commands answered in order of their ids, events handed
/// to onEvent.
function bidi(url, onEvent) {
  const socket = new WebSocket(url);
  const waiting = new Map();
  let next = 0;
  socket.on('message', (data) => {
    const m = JSON.parse(String(data));
    if (m.id !== undefined && waiting.has(m.id)) {
      const { resolve, reject } = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.type === 'error') reject(new Error(`${m.error}: ${m.message}`));
      else resolve(m.result);
    } else if (m.type === 'event') {
      onEvent(m);
    }
  });
  const opened = new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  return {
    opened,
    send(method, params) {
      const id = ++next;
      socket.send(JSON.stringify({ id, method, params }));
      return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    },
    close: () => socket.close(),
  };
}

/// Firefox ESR headless, over WebDriver BiDi, in a profile of its own.
async function firefox() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-firefox-'));
  const downloads = path.join(profile, 'downloads');
  fs.mkdirSync(downloads);
  // Downloads saved in a folder of the profile, without a question.
  const preferences = {
    ...firefoxPreferences,
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
  };
  fs.writeFileSync(
    path.join(profile, 'user.js'),
    Object.entries(preferences).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''),
  );
  const child = spawn(programs.firefox[0], ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' },
  });
  const [, address] = await awaitLine(child, /WebDriver BiDi listening on (ws:\/\/[^\s]+)/, 60000, 'firefox-esr');
  const errorsOf = new Map();
  const link = bidi(`${address}/session`, (m) => {
    if (m.method === 'log.entryAdded' && m.params.level === 'error') {
      const list = errorsOf.get(m.params.source.context);
      if (list) list.push(m.params.text);
    }
  });
  await link.opened;
  await link.send('session.new', { capabilities: {} });
  await link.send('session.subscribe', { events: ['log.entryAdded'] });
  return {
    async open(address, width) {
      const { context } = await link.send('browsingContext.create', { type: 'tab' });
      const errors = [];
      errorsOf.set(context, errors);
      await link.send('browsingContext.setViewport', { context, viewport: { width, height: 800 } });
      await link.send('browsingContext.navigate', { context, url: address, wait: 'complete' });
      /// Calls fn in the page with arg; its result as the protocol gives it.
      const call = async (fn, arg, ownership = 'none') => {
        const r = await link.send('script.callFunction', {
          functionDeclaration: fn,
          arguments: [{ type: 'string', value: JSON.stringify(arg) }],
          target: { context },
          awaitPromise: true,
          resultOwnership: ownership,
        });
        if (r.type === 'exception') throw new Error(`in the page: ${r.exceptionDetails.text}`);
        return r.result;
      };
      const element = async (selector) => {
        const r = await call(`(arg) => document.querySelector(JSON.parse(arg))`, selector, 'root');
        if (r.type !== 'node') throw new Error(`no element ${selector}`);
        return { sharedId: r.sharedId };
      };
      const keyActions = (text) =>
        [...text].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]);
      const typeKeys = (text) =>
        link.send('input.performActions', { context, actions: [{ type: 'key', id: 'keys', actions: keyActions(text) }] });
      const click = async (selector) => {
        // A pointer reaches only what is in the viewport, as a user's does.
        await call(`(arg) => document.querySelector(JSON.parse(arg)).scrollIntoView({ block: 'center' })`, selector);
        const origin = { type: 'element', element: await element(selector) };
        await link.send('input.performActions', {
          context,
          actions: [{
            type: 'pointer',
            id: 'mouse',
            actions: [
              { type: 'pointerMove', x: 0, y: 0, origin },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          }],
        });
        await link.send('input.releaseActions', { context });
      };
      return {
        errors,
        evaluate: async (fn, arg = null) => JSON.parse((await call(`(arg) => (${wrapped(fn)})(JSON.parse(arg))`, arg)).value),
        async type(selector, text, key) {
          await call(`(arg) => { const e = document.querySelector(JSON.parse(arg)); e.focus(); e.select(); }`, selector);
          await typeKeys(text + (key ? keys[key] : ''));
        },
        async press(selector, key) {
          await call(`(arg) => document.querySelector(JSON.parse(arg)).focus()`, selector);
          await typeKeys(keys[key]);
        },
        click,
        goto: (to) => link.send('browsingContext.navigate', { context, url: to, wait: 'complete' }),
        async download(selector) {
          await click(selector);
          const name = JSON.parse((await call(`(arg) => JSON.stringify(document.querySelector(JSON.parse(arg)).download)`, selector)).value);
          return saved(downloads, name);
        },
        close: () => link.send('browsingContext.close', { context }),
      };
    },
    async close() {
      await link.send('session.end', {}).catch(() => {});
      link.close();
      await end(child);
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/// An X server of the tests' own; resolves to it and its display.
async function xServer() {
  const child = spawn(programs.webkit[2], ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  return { child, display };
}

/// WebKitGTK's MiniBrowser, driven by WebKitWebDriver, on an X server of its own. Under
/// LANG=C.UTF-8, as a lab's machine or CI may be, so that its navigator.language is "C".
async function webkit() {
  const x = await xServer();
  const port = await new Promise((resolve) => {
    const s = require('node:net').createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-webkit-'));
  // A home of its own, where MiniBrowser saves what it downloads.
  const env = { ...process.env, HOME: home, DISPLAY: x.display, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };

  delete env.WAYLAND_DISPLAY;
  const driver = spawn(programs.webkit[0], [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'], env });
  await awaitLine(driver, /./, 30000, 'WebKitWebDriver').catch(() => {});
  const base = `http://127.0.0.1:${port}`;
  /// One command of classic WebDriver; resolves to its value.
  const command = async (method, where, body) => {
    for (let tries = 0; ; ++tries) {
      try {
        const r = await fetch(`${base}${where}`, {
          method,
          headers: { 'content-type': 'application/json' },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
        const answer = await r.json();
        if (!r.ok) throw new Error(`WebDriver ${where}: ${answer.value.error}: ${answer.value.message}`);
        return answer.value;
      } catch (e) {
        // The driver listens a moment after it starts.
        if (tries < 50 && e.cause && e.cause.code === 'ECONNREFUSED') await new Promise((r) => setTimeout(r, 100));
        else throw e;
      }
    }
  };
  const sessions = [];
  return {
    async open(address, width) {
      const session = await command('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            browserName: 'MiniBrowser',
            'webkitgtk:browserOptions': { binary: programs.webkit[1], args: ['--automation'] },
          },
        },
      });
      const at = `/session/${session.sessionId}`;
      sessions.push(at);
      // MiniBrowser's window is never narrower than 447 px.
      await command('POST', `${at}/window/rect`, { x: 0, y: 0, width: Math.max(width, 447), height: 900 });
      await command('POST', `${at}/url`, { url: address });
      const element = async (selector) => {
        const e = await command('POST', `${at}/element`, { using: 'css selector', value: selector });
        return Object.values(e)[0];
      };
      return {
        // No BiDi here: the page's own words of what failed (#missing) are the errors.
        errors: [],
        evaluate: async (fn, arg = null) =>
          JSON.parse(await command('POST', `${at}/execute/sync`, { script: `return (${wrapped(fn)})(arguments[0]);`, args: [arg] })),
        async type(selector, text, key) {
          const e = await element(selector);
          await command('POST', `${at}/element/${e}/clear`, {});
          await command('POST', `${at}/element/${e}/value`, { text: text + (key ? keys[key] : '') });
        },
        async press(selector, key) {
          const e = await element(selector);
          await command('POST', `${at}/element/${e}/value`, { text: keys[key] });
        },
        click: async (selector) => command('POST', `${at}/element/${await element(selector)}/click`, {}),
        goto: (to) => command('POST', `${at}/url`, { url: to }),
        async download(selector) {
          const e = await element(selector);
          await command('POST', `${at}/element/${e}/click`, {});
          return saved(home, await command('GET', `${at}/element/${e}/property/download`));
        },
        async close() {
          sessions.splice(sessions.indexOf(at), 1);
          await command('DELETE', at);
        },
      };
    },
    async close() {
      for (const at of sessions.splice(0)) await command('DELETE', at).catch(() => {});
      await end(driver);
      await end(x.child);
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

/// Starts the engine named; resolves to what opens pages in it.
function start(engine) {
  return { chromium, firefox, webkit }[engine]();
}

module.exports = { start, lacking };
