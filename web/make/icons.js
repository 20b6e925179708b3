// Draws the app's icons, as PNG, for the manifest and a phone's home screen: a sine's
// arch in white on the page's blue, the forward differences' samples on it in orange,
// all within the middle four fifths, which a launcher's mask (circle, squircle) keeps.
// Drawn here, with node's zlib alone, so that the build needs no graphics tool.
//   node icons.js OUT-FOLDER SIZE...    writes icon-SIZE.png for each size
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const background = [0x1f, 0x4e, 0x9c];
const curve = [0xff, 0xff, 0xff];
const samples = [0xe6, 0x9f, 0x00];

/// The CRC-32 of PNG's chunks.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/// One chunk of a PNG file.
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

/// A PNG file of size × size RGB pixels.
function png(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (1 + 3 * size));
  for (let y = 0; y < size; ++y) pixels.copy(rows, y * (1 + 3 * size) + 1, y * 3 * size, (y + 1) * 3 * size);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/// The distance from (px, py) to the segment from a to b.
function toSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

/// The icon at size pixels: each pixel the mix of the colours by how much of it the
/// curve and the samples cover (a pixel's width of smoothing at their edges).
function icon(size) {
  // In units of the icon's side: the arch from 0.2 to 0.8, rising from 0.68 to 0.3.
  const at = (t) => [0.2 + 0.6 * t, 0.68 - 0.38 * Math.sin(Math.PI * t)];
  const points = Array.from({ length: 121 }, (_, i) => at(i / 120));
  const dots = [0, 0.25, 0.5, 0.75, 1].map(at);
  const half = 0.022;
  const radius = 0.05;
  const pixels = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const px = (x + 0.5) / size;
      const py = (y + 0.5) / size;
      let line = Infinity;
      for (let i = 1; i < points.length; ++i) line = Math.min(line, toSegment(px, py, points[i - 1], points[i]));
      const dot = Math.min(...dots.map(([dx, dy]) => Math.hypot(px - dx, py - dy)));
      const cover = (distance, within) => Math.max(0, Math.min(1, (within - distance) * size + 0.5));
      const onLine = cover(line, half);
      const onDot = cover(dot, radius);
      for (let c = 0; c < 3; ++c) {
        const under = background[c] * (1 - onLine) + curve[c] * onLine;
        pixels[(y * size + x) * 3 + c] = Math.round(under * (1 - onDot) + samples[c] * onDot);
      }
    }
  }
  return png(size, pixels);
}

const [folder, ...sizes] = process.argv.slice(2);
for (const size of sizes.map(Number)) fs.writeFileSync(path.join(folder, `icon-${size}.png`), icon(size));
