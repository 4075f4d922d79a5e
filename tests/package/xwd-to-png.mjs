// Turns the screen that Xvfb keeps in its -fbdir (an XWD image of a 24- or 32-bit TrueColor
// screen) into a PNG file, so that a test's screenshot can be looked at.
//   node xwd-to-png.mjs SCREEN_FILE OUT.png
import { readFileSync, writeFileSync } from 'node:fs';
import { crc32, deflateSync } from 'node:zlib';

const [input, output] = process.argv.slice(2);
const file = readFileSync(input);
// The header's fields are 32-bit numbers in the order of the machine that wrote them.
const big = file.readUInt32BE(0) < 0x10000;
const field = (i) => (big ? file.readUInt32BE(4 * i) : file.readUInt32LE(4 * i));
const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 4, 5, 7, 11, 12].map(field);
const [redMask, greenMask, blueMask, colours] = [14, 15, 16, 19].map(field);
if (bitsPerPixel !== 32) throw new Error(`${input}: ${bitsPerPixel} bits per pixel, not 32`);
const shift = (mask) => 31 - Math.clz32(mask) - 7;
const start = headerSize + colours * 12;
const rows = Buffer.alloc(height * (1 + width * 3));
for (let y = 0; y < height; y++) {
  const row = y * (1 + width * 3);
  for (let x = 0; x < width; x++) {
    const at = start + y * bytesPerLine + x * 4;
    const pixel = byteOrder === 0 ? file.readUInt32LE(at) : file.readUInt32BE(at);
    const out = row + 1 + x * 3;
    rows[out] = (pixel & redMask) >>> shift(redMask);
    rows[out + 1] = (pixel & greenMask) >>> shift(greenMask);
    rows[out + 2] = (pixel & blueMask) >>> shift(blueMask);
  }
}
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, sum]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0);
ihdr.writeUInt32BE(height, 4);
ihdr[8] = 8; // bits per sample
ihdr[9] = 2; // RGB
writeFileSync(
  output,
  Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]),
);
