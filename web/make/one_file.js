// Writes the page as one self-contained HTML file, for a course site or a mail: the
// site's index.html with every style sheet and script of the site inside it (the module's
// bytes among them), uPlot's notice with its code, and each page of the site that it
// links to (the worksheet) inside it as a section of its own, shown when its link is
// followed, with that page's images as data. Its policy is the site's, with the hashes of
// the styles and scripts it holds where the site names its own files: it opens from a
// folder with nothing beside it, from a download, a mail's attachment or a web server.
//   node one_file.js SITE OUT     SITE: the site's folder; OUT: the file to write
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

/// The source of the policy's hash of an element's text.
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

/// A script's text kept inside a script element: the end of a script that the HTML
/// parser would see in it written "<\/script", the same to JavaScript in the strings,
/// comments and regular expressions where alone it can be. A "<!--", which would change
/// how the parser reads on, is refused rather than rewritten.
function scriptText(text, name) {
  if (text.includes('<!--')) throw new Error(`one_file.js: ${name} holds "<!--", which a script inside a page may not`);
  return text.replace(/<\/(script)/gi, '<\\/$1');
}

/// A style sheet's text kept inside a style element: no end of one inside it.
const styleText = (text) => text.replace(/<\/(style)/gi, '<\\/$1');

/// The types of the images a page of the site may show, by their names' ends.
const imageTypes = { '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.svg': 'image/svg+xml', '.gif': 'image/gif' };

/// The file of the site that a local address names, if it is one and is there.
function siteFile(site, address) {
  if (/^[a-z][a-z0-9+.-]*:|^\/\/|^#/i.test(address)) return null;
  const name = path.join(site, decodeURIComponent(address.split(/[?#]/)[0]));
  return name.startsWith(site + path.sep) && fs.existsSync(name) && fs.statSync(name).isFile() ? name : null;
}

/**
 * A page of the site that the page links to, as a section of the one file: its body's
 * content, its ids and the links to them prefixed so that they are apart from the page's,
 * its links to the page itself made links to the page's top, its images as data, its own
 * style sheets (those the page does not hold already) nested under the section.
 */
function section(site, file, id, held) {
  const html = fs.readFileSync(file, 'utf8');
  const title = (/<title>([\s\S]*?)<\/title>/i.exec(html) || [])[1] || path.basename(file);
  const body = (/<body[^>]*>([\s\S]*)<\/body>/i.exec(html) || [])[1] || '';
  const styles = [];
  for (const m of html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*href="([^"]+)"[^>]*>/gi)) {
    const name = siteFile(site, m[1]);
    if (name && !held.has(name)) styles.push(`#${id} {\n${fs.readFileSync(name, 'utf8')}\n}`);
  }
  const prefix = `${id}-`;
  let content = body
    // Its scripts would need a place in the policy; the worksheet is text to read.
    .replace(/<script\b[\s\S]*?<\/script>/gi, '')
    .replace(/\bid="([^"]+)"/g, (_, name) => `id="${prefix}${name}"`)
    .replace(/\bhref="#([^"]+)"/g, (_, name) => `href="#${prefix}${name}"`)
    .replace(/\bhref="(?:\.\/)?index\.html(#[^"]*)?"/g, (_, anchor) => `href="${anchor || '#'}"`)
    .replace(/\bsrc="([^"]+)"/g, (whole, address) => {
      const name = siteFile(site, address);
      const type = name && imageTypes[path.extname(name).toLowerCase()];
      return type ? `src="data:${type};base64,${fs.readFileSync(name).toString('base64')}"` : whole;
    });
  content = `<p class="inclusa-torna"><a href="#">↑ Torna alla pagina</a></p>\n${content.trim()}`;
  return { styles, html: `<section id="${id}" class="inclusa" aria-label="${title.replace(/"/g, '&quot;')}">\n${content}\n</section>` };
}

function main() {
  const [siteArgument, out] = process.argv.slice(2);
  const site = path.resolve(siteArgument);
  let html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const held = new Set();
  const styles = [];
  const scripts = [];

  // The style sheets, each where its link was.
  html = html.replace(/<link\b[^>]*rel="stylesheet"[^>]*href="([^"]+)"[^>]*>/gi, (whole, address) => {
    const name = siteFile(site, address);
    if (!name) throw new Error(`one_file.js: the style sheet ${address} is not in ${site}`);
    held.add(name);
    const text = styleText(fs.readFileSync(name, 'utf8'));
    styles.push(text);
    return `<style>${text}</style>`;
  });
  // No app to install and nothing to keep offline: the one file is kept as it is, and
  // the page starts its service worker only where it links its manifest.
  html = html.replace(/<link\b[^>]*rel="(?:manifest|apple-touch-icon)"[^>]*>\n?/gi, '');
  // The scripts, each where it was; uPlot's with its notice, which its licence asks for
  // in every copy.
  // A script that the page loads only where it needs it, named by the data-plain of the
  // script before it (the module without SIMD), is held right after that script: the one
  // file loads nothing beside it.
  html = html.replace(/<script\b[^>]*src="([^"]+)"[^>]*><\/script>/gi, (whole, address) => {
    const later = /\bdata-plain="([^"]+)"/.exec(whole);
    return [address, ...(later ? [later[1]] : [])].map((a) => {
      const name = siteFile(site, a);
      if (!name) throw new Error(`one_file.js: the script ${a} is not in ${site}`);
      let code = fs.readFileSync(name, 'utf8');
      const notice = path.join(site, 'uPlot.LICENSE');
      if (path.basename(name).startsWith('uPlot') && fs.existsSync(notice)) {
        code = `/*! uPlot, ${fs.readFileSync(notice, 'utf8').replace(/\*\//g, '* /').trim()}\n*/\n${code}`;
      }
      const text = scriptText(code, name);
      scripts.push(text);
      return `<script>${text}</script>`;
    }).join('\n');
  });
  // The pages of the site it links to, as sections at the end of the body, their links
  // made links to them; none yet, none written.
  const sections = [];
  html = html.replace(/\bhref="([^"#?]+\.html)(?:#([^"]*))?"/g, (whole, address, anchor) => {
    const name = siteFile(site, address);
    if (!name || path.basename(name) === 'index.html') return whole;
    const id = `inclusa-${path.basename(name, '.html').replace(/[^A-Za-z0-9_-]/g, '-')}`;
    if (!sections.some((s) => s.id === id)) sections.push({ id, ...section(site, name, id, held) });
    return `href="#${anchor ? `${id}-${anchor}` : id}"`;
  });
  if (sections.length > 0) {
    // A page held inside is shown where its link leads, as it would be on its own.
    const show = '.inclusa:not(:target):not(:has(:target)) { display: none; }\n';
    const text = styleText(show + sections.flatMap((s) => s.styles).join('\n'));
    styles.push(text);
    html = html.replace('</head>', () => `<style>${text}</style>\n</head>`);
    html = html.replace('</body>', () => `${sections.map((s) => s.html).join('\n')}\n</body>`);
  }
  // The policy: the site's, with the hashes of what the file holds in place of its own
  // files, which it has none of beside it.
  html = html.replace(/(<meta http-equiv="Content-Security-Policy"\s+content=")([^"]*)(")/, (whole, before, policy, after) => {
    const directives = policy.split(';').map((d) => d.trim()).filter(Boolean).map((d) => {
      const [name, ...sources] = d.split(/\s+/);
      const own = sources.filter((s) => s !== "'self'");
      if (name === 'script-src') own.push(...scripts.map(hash));
      if (name === 'style-src') own.push(...styles.map(hash));
      return [name, ...(own.length > 0 ? own : ["'none'"])].join(' ');
    });
    return `${before}${directives.join('; ')}${after}`;
  });
  if (!/http-equiv="Content-Security-Policy"/.test(html)) throw new Error('one_file.js: index.html holds no policy');
  fs.writeFileSync(out, html);
}

main();
