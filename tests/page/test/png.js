'use strict';
// Reads the PNG pictures Chromium takes of the page (8 bits a channel, grey,
// RGB or RGBA, not interlaced) into RGBA pixels, and compares their regions.
const zlib = require('node:zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// { width, height, rgba } of a PNG file's bytes; anything else it cannot read throws.
function decode(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file');
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = CHANNELS[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unread PNG form: depth ${depth}, colour ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[out + x - channels] : 0;
      const up = y > 0 ? rows[out - stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? rows[out - stride + x - channels] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      if (predictor === undefined) throw new Error(`unknown PNG filter ${filter}`);
      rows[out + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const px = rows.subarray(i * channels, (i + 1) * channels);
    const grey = channels <= 2;
    rgba[i * 4] = px[0];
    rgba[i * 4 + 1] = grey ? px[0] : px[1];
    rgba[i * 4 + 2] = grey ? px[0] : px[2];
    rgba[i * 4 + 3] = channels === 2 ? px[1] : channels === 4 ? px[3] : 255;
  }
  return { width, height, rgba };
}

// The whole pixels of a CSS box ({ left, top, right, bottom }) inside the picture.
function pixelsOf(picture, box) {
  const x0 = Math.max(0, Math.ceil(box.left));
  const y0 = Math.max(0, Math.ceil(box.top));
  const x1 = Math.min(picture.width, Math.floor(box.right));
  const y1 = Math.min(picture.height, Math.floor(box.bottom));
  return { x0, y0, x1, y1, count: Math.max(0, x1 - x0) * Math.max(0, y1 - y0) };
}

// The share (0..1) of the box's pixels that differ between two pictures of
// the same size by more than `tolerance` in any channel.
function differing(a, b, box, tolerance = 8) {
  if (a.width !== b.width || a.height !== b.height) throw new Error('pictures of different sizes');
  const { x0, y0, x1, y1, count } = pixelsOf(a, box);
  if (count === 0) throw new Error('an empty region: ' + JSON.stringify(box));
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * a.width + x) * 4;
      for (let c = 0; c < 3; c++) {
        if (Math.abs(a.rgba[i + c] - b.rgba[i + c]) > tolerance) {
          n++;
          break;
        }
      }
    }
  }
  return n / count;
}

// Each pixel's brightness in the box (0..255, the mean of its channels).
function* brightnesses(picture, box) {
  const { x0, y0, x1, y1, count } = pixelsOf(picture, box);
  if (count === 0) throw new Error('an empty region: ' + JSON.stringify(box));
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * picture.width + x) * 4;
      yield (picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2]) / 3;
    }
  }
}

// The box's mean brightness.
function brightness(picture, box) {
  const all = [...brightnesses(picture, box)];
  return all.reduce((sum, b) => sum + b, 0) / all.length;
}

// The share of the box's pixels brighter than `level`: text and lit controls.
function brightShare(picture, box, level) {
  const all = [...brightnesses(picture, box)];
  return all.filter((b) => b > level).length / all.length;
}

module.exports = { decode, differing, brightness, brightShare };
