// The page's state that its own links carry, from the page to the worksheet and back:
// the count shown and whether the sweep has run, in the address's fragment. A link from
// a file to a file keeps nothing else (no storage is shared there in every browser, and
// the back-forward cache keeps a page only sometimes); a step of the worksheet sets the
// count with a link of its own (index.html#n=1000).

/// The state in a fragment ("#n=1000&convergenza=1"): the count, if it is a whole number,
/// and whether the sweep is to run.
export function readState(hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const n = params.has('n') && /^\d+$/.test(params.get('n')) ? Number(params.get('n')) : null;
  return { n, sweep: params.get('convergenza') === '1' };
}

/// The fragment of a state.
export function stateHash({ n, sweep }) {
  const params = new URLSearchParams();
  if (n) params.set('n', String(n));
  if (sweep) params.set('convergenza', '1');
  return params.toString();
}

/// The address of a link to another page of the site, with the state carried: what the
/// link's own fragment says first (a step's count), then the rest of the state.
export function carried(href, state) {
  const [page, own = ''] = href.split('#');
  const mine = readState(own);
  const hash = stateHash({ n: mine.n ?? state.n, sweep: mine.sweep || state.sweep });
  return hash ? `${page}#${hash}` : page;
}

/// Makes each link carry the state that state() gives when it is followed (its address
/// is written as the click begins, before the browser follows it).
export function carryOn(links, state) {
  for (const link of links) {
    const own = link.getAttribute('href');
    link.addEventListener('click', () => link.setAttribute('href', carried(own, state())));
  }
}
