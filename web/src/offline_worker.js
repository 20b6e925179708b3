// The site's service worker, sw.js: it keeps one version of the site's files on the
// device and serves them when the network fails, so that a class whose Wi-Fi drops keeps
// its lab. Online every file comes from the site, so a student never sees an old page
// after the teacher updates it; the site's change changes this script (offline.js writes
// the version, a hash of the files, before it), the browser installs the new one at the
// next visit, and it keeps the new files in place of the old. Not a module: offline.js
// puts `site` ({ version, files }) before this text.
/* global site */

/// The cache of this version of the site.
const cacheName = `deriv-${site.version}`;
/// How long a request waits for the network before the kept file is served: a network
/// that hangs rather than fails is a classroom's Wi-Fi too.
const patience = 4000;

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      // Each file from the site, not from the browser's cache of an older one.
      await cache.addAll(site.files.map((name) => new Request(name, { cache: 'reload' })));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith('deriv-') && name !== cacheName) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

/// The kept file of a request; a visit to the folder is a visit to its page.
async function kept(request) {
  const cache = await caches.open(cacheName);
  const hit = await cache.match(request, { ignoreSearch: true });
  if (hit || request.mode !== 'navigate') return hit;
  return cache.match(new URL('index.html', self.registration.scope).href);
}

/// The site's answer to a request, or the kept file where the network fails or keeps it
/// waiting; the network's failure where nothing is kept.
async function answer(request) {
  const online = fetch(request);
  // Its failure after the kept file was served is no one's to hear.
  online.catch(() => {});
  const late = new Promise((resolve) => setTimeout(resolve, patience, 'late'));
  try {
    const first = await Promise.race([online, late]);
    if (first !== 'late') return first;
    return (await kept(request)) || (await online);
  } catch (failure) {
    const file = await kept(request);
    if (file) return file;
    throw failure;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(request));
});
