#!/usr/bin/env python3
"""Draws the launcher's artwork: the Halvorn emblem (a ringed planet with a
star), the space background of the page, and the icons made from the emblem
(the page's icon file, the program's icon group and the desktop icon theme's
images).

Deterministic (fixed seeds, no image library): PNG is written with zlib, the
background JPEG with the baseline encoder below. The outputs are committed, so
the build needs neither this script nor any image tool.

    python3 tools/make_artwork.py [repository root]
"""
import math
import operator
import random
import struct
import sys
import zlib
from pathlib import Path

# --------------------------------------------------------------------- PNG


def png_bytes(width, height, rows, alpha):
    """rows: list of bytearrays of RGB or RGBA pixels."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw += row
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# -------------------------------------------------------------------- JPEG

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
          41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
          30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]

LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40,
          57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35,
          55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112,
          100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99,
            99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32


def scaled_table(table, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, int((q * scale + 50) // 100))) for q in table]


DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
        for x in range(8)] for u in range(8)]


def fdct(block):
    """block: 64 level-shifted samples, row-major; returns 64 coefficients."""
    mul = operator.mul
    rows = [block[8 * y:8 * y + 8] for y in range(8)]
    tmp = [[sum(map(mul, m, r)) for m in DCT] for r in rows]      # tmp[y][u]
    cols = [[tmp[y][u] for y in range(8)] for u in range(8)]       # cols[u][y]
    out = [0.0] * 64
    for v, m in enumerate(DCT):
        for u in range(8):
            out[8 * v + u] = sum(map(mul, m, cols[u]))
    return out


def huffman_table(freq):
    """Code lengths (<= 16 bits, no all-ones code) for the symbols with a count."""
    counts = {s: c for s, c in freq.items() if c}
    counts[256] = 0  # reserves the all-ones code; it sorts last among the longest
    while True:
        lengths = _huffman_lengths(counts)
        if max(lengths.values()) <= 16:
            break
        counts = {s: (c + 1) // 2 for s, c in counts.items()}
    del lengths[256]
    return lengths


def _huffman_lengths(counts):
    import heapq
    heap = [(c, s, (s,)) for s, c in counts.items()]
    heapq.heapify(heap)
    lengths = {s: 0 for s in counts}
    if len(heap) == 1:
        lengths[heap[0][1]] = 1
        return lengths
    tie = 1000
    while len(heap) > 1:
        c1, _, a = heapq.heappop(heap)
        c2, _, b = heapq.heappop(heap)
        for s in a + b:
            lengths[s] += 1
        tie += 1
        heapq.heappush(heap, (c1 + c2, tie, a + b))
    return lengths


def canonical_codes(lengths):
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    codes, code, prev = {}, 0, 0
    for s in order:
        code <<= lengths[s] - prev
        prev = lengths[s]
        codes[s] = (code, lengths[s])
        code += 1
    bits = [0] * 16
    for s in order:
        bits[lengths[s] - 1] += 1
    return codes, bits, order


def magnitude(v):
    size = abs(v).bit_length()
    return size, (v if v >= 0 else v + (1 << size) - 1)


def jpeg_bytes(width, height, rgb_rows, quality=88):
    qtables = [scaled_table(LUMA_Q, quality), scaled_table(CHROMA_Q, quality)]
    pw, ph = (width + 7) // 8 * 8, (height + 7) // 8 * 8

    planes = [[], [], []]
    for y in range(ph):
        row = rgb_rows[min(y, height - 1)]
        ys, cbs, crs = [], [], []
        for x in range(pw):
            i = 3 * min(x, width - 1)
            r, g, b = row[i], row[i + 1], row[i + 2]
            ys.append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            cbs.append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            crs.append(0.5 * r - 0.418688 * g - 0.081312 * b)
        planes[0].append(ys)
        planes[1].append(cbs)
        planes[2].append(crs)

    # First pass: the symbols of every block; second pass: the bits.
    symbols = []  # (component, list of (is_ac, symbol, value bits, count))
    freq = [[{}, {}], [{}, {}]]  # [table][dc/ac]
    previous_dc = [0, 0, 0]
    for by in range(0, ph, 8):
        for bx in range(0, pw, 8):
            for c in range(3):
                plane = planes[c]
                block = [v for y in range(by, by + 8) for v in plane[y][bx:bx + 8]]
                coeffs = fdct(block)
                q = qtables[0 if c == 0 else 1]
                zz = [int(round(coeffs[ZIGZAG[k]] / q[ZIGZAG[k]])) for k in range(64)]
                t = 0 if c == 0 else 1
                out = []
                diff = zz[0] - previous_dc[c]
                previous_dc[c] = zz[0]
                size, bits = magnitude(diff)
                out.append((0, size, bits, size))
                freq[t][0][size] = freq[t][0].get(size, 0) + 1
                run = 0
                last = max((k for k in range(1, 64) if zz[k]), default=0)
                for k in range(1, last + 1):
                    v = zz[k]
                    if v == 0:
                        run += 1
                        continue
                    while run > 15:
                        out.append((1, 0xF0, 0, 0))
                        freq[t][1][0xF0] = freq[t][1].get(0xF0, 0) + 1
                        run -= 16
                    size, bits = magnitude(v)
                    sym = (run << 4) | size
                    out.append((1, sym, bits, size))
                    freq[t][1][sym] = freq[t][1].get(sym, 0) + 1
                    run = 0
                if last < 63:
                    out.append((1, 0x00, 0, 0))
                    freq[t][1][0] = freq[t][1].get(0, 0) + 1
                symbols.append((t, out))

    tables = [[canonical_codes(huffman_table(freq[t][k])) for k in range(2)] for t in range(2)]

    data = bytearray()
    acc, nacc = 0, 0
    for t, out in symbols:
        for is_ac, sym, bits, size in out:
            code, length = tables[t][is_ac][0][sym]
            acc = (acc << length) | code
            nacc += length
            if size:
                acc = (acc << size) | bits
                nacc += size
            while nacc >= 8:
                nacc -= 8
                byte = (acc >> nacc) & 0xFF
                data.append(byte)
                if byte == 0xFF:
                    data.append(0)
            acc &= (1 << nacc) - 1
    if nacc:
        byte = ((acc << (8 - nacc)) | ((1 << (8 - nacc)) - 1)) & 0xFF
        data.append(byte)
        if byte == 0xFF:
            data.append(0)

    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    out = bytearray(b"\xFF\xD8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for i, q in enumerate(qtables):
        out += segment(0xDB, bytes([i]) + bytes(q[ZIGZAG[k]] for k in range(64)))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3)
                   + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for t in range(2):
        for k in range(2):
            codes, bits, order = tables[t][k]
            out += segment(0xC4, bytes([(k << 4) | t]) + bytes(bits) + bytes(order))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    out += data
    out += b"\xFF\xD9"
    return bytes(out)


# ------------------------------------------------------------- drawing aids


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def over(dst, src):
    """Straight-alpha "over": dst and src are (r, g, b, a) with a in 0..1."""
    sa = src[3]
    if sa <= 0:
        return dst
    da = dst[3] * (1 - sa)
    a = sa + da
    return (tuple((src[i] * sa + dst[i] * da) / a for i in range(3)) + (a,))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# --------------------------------------------------------------- the emblem

LIGHT = (-0.55, -0.62, 0.56)
_n = math.sqrt(sum(v * v for v in LIGHT))
LIGHT = tuple(v / _n for v in LIGHT)
TILT = math.radians(-21)


def sparkle(dx, dy, size):
    """A four-pointed star of radius `size` around the origin: intensity 0..1."""
    r2 = (dx * dx + dy * dy) / (size * size)
    core = math.exp(-r2 * 40)
    glow = 0.35 * math.exp(-r2 * 6)
    ax, ay = abs(dx) / size, abs(dy) / size
    spike_h = max(0.0, 1 - ax) ** 2 * math.exp(-(ay * 28) ** 2 / (1 + 6 * ax))
    spike_v = max(0.0, 1 - ay) ** 2 * math.exp(-(ax * 28) ** 2 / (1 + 6 * ay))
    return clamp01(core + glow + spike_h + spike_v)


def emblem_pixel(u, v, px):
    """Colour at (u, v) in a 0..1 square; px is one pixel in those units."""
    cx, cy, radius = 0.5, 0.53, 0.285
    dx, dy = u - cx, v - cy
    cos_t, sin_t = math.cos(TILT), math.sin(TILT)
    xr = dx * cos_t + dy * sin_t
    yr = -dx * sin_t + dy * cos_t

    # Ring: an ellipse band, split into two bands by a gap.
    a, b = 0.47, 0.115
    er = math.sqrt((xr / a) ** 2 + (yr / b) ** 2)
    ring = None
    if 0.6 < er < 1.05:
        grad = math.sqrt((xr / (a * a)) ** 2 + (yr / (b * b)) ** 2) / max(er, 1e-9)
        w = px * grad
        inner, outer, gap0, gap1 = 0.70, 1.0, 0.855, 0.875
        cov = clamp01((outer - er) / w + 0.5) * clamp01((er - inner) / w + 0.5)
        cov *= 1 - clamp01((er - gap0) / w + 0.5) * clamp01((gap1 - er) / w + 0.5)
        if cov > 0:
            t = (er - inner) / (outer - inner)
            shade = 0.78 + 0.22 * math.sin(t * 38) * math.sin(t * 7 + 1)
            colour = mix((255, 214, 140), (214, 142, 74), t)
            alpha = cov * (0.92 - 0.25 * abs(t - 0.45))
            ring = (tuple(ch * shade for ch in colour) + (alpha,))
    ring_in_front = yr > 0

    # Planet: a lit sphere with soft bands and a thin atmosphere.
    dist = math.sqrt(dx * dx + dy * dy)
    planet = None
    glow = None
    cov = clamp01((radius - dist) / px + 0.5)
    if cov > 0:
        nx, ny = dx / radius, dy / radius
        nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
        lit = max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2])
        lat = yr / radius
        band = 0.5 + 0.5 * math.sin(lat * 13 + 1.4 * math.sin(lat * 4 + xr * 6))
        base = mix((18, 78, 132), (64, 176, 196), band)
        base = mix(base, (120, 90, 170), 0.25 * (0.5 + 0.5 * math.sin(lat * 5 - 0.6)))
        light = 0.18 + 0.95 * lit ** 0.9
        rim = (1 - nz) ** 3
        colour = tuple(min(255.0, base[i] * light + (90, 170, 255)[i] * rim * 0.75) for i in range(3))
        # The ring's shadow falls across the planet just below the ring.
        shadow_er = math.sqrt((xr / a) ** 2 + ((yr - 0.035) / b) ** 2)
        if 0.70 < shadow_er < 1.0 and yr > 0:
            colour = tuple(ch * 0.62 for ch in colour)
        planet = colour + (cov,)
    if dist < radius * 1.12:
        halo = clamp01(1 - (dist - radius) / (radius * 0.12)) if dist > radius else 0.0
        if halo > 0:
            glow = (110, 180, 255, 0.55 * halo ** 2)

    # Stars: one large sparkle, two small ones.
    stars = []
    for sx, sy, size in ((0.83, 0.17, 0.14), (0.14, 0.22, 0.05), (0.2, 0.86, 0.035)):
        if abs(u - sx) < size and abs(v - sy) < size:
            i = sparkle(u - sx, v - sy, size)
            if i > 0.004:
                stars.append((255, 244, 214, i))

    colour = (0.0, 0.0, 0.0, 0.0)
    if glow:
        colour = over(colour, glow)
    if ring and not ring_in_front:
        colour = over(colour, ring)
    if planet:
        colour = over(colour, planet)
    if ring and ring_in_front:
        colour = over(colour, ring)
    for s in stars:
        colour = over(colour, s)
    return colour


def render_emblem(size):
    rows = []
    px = 1.0 / size
    for y in range(size):
        row = bytearray()
        v = (y + 0.5) * px
        for x in range(size):
            r, g, b, a = emblem_pixel((x + 0.5) * px, v, px)
            row += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
        rows.append(row)
    return rows


# ------------------------------------------------------------ the background


class ValueNoise:
    """Smooth value noise on a lattice that wraps around at its edges."""

    def __init__(self, seed, cells_x, cells_y):
        rnd = random.Random(seed)
        self.w, self.h = cells_x + 2, cells_y + 2
        self.grid = [rnd.random() for _ in range(self.w * self.h)]

    def at(self, x, y):
        fx0, fy0 = math.floor(x), math.floor(y)
        fx, fy = x - fx0, y - fy0
        fx = fx * fx * (3 - 2 * fx)
        fy = fy * fy * (3 - 2 * fy)
        w, h, g = self.w, self.h, self.grid
        x0, y0 = int(fx0) % w, int(fy0) % h
        x1, y1 = (x0 + 1) % w, (y0 + 1) % h
        top = g[y0 * w + x0] + (g[y0 * w + x1] - g[y0 * w + x0]) * fx
        bottom = g[y1 * w + x0] + (g[y1 * w + x1] - g[y1 * w + x0]) * fx
        return top + (bottom - top) * fy


def render_background(width, height):
    # The nebula at half resolution, upsampled: it has no sharp detail.
    hw, hh = width // 2, height // 2
    octaves = [(ValueNoise(11 + k, int(hw / cell) + 1, int(hh / cell) + 1), cell, amp)
               for k, (cell, amp) in enumerate(((180, 0.5), (90, 0.25), (45, 0.14), (22, 0.08), (11, 0.03)))]
    warp = ValueNoise(97, hw // 120 + 2, hh // 120 + 2)
    tint = ValueNoise(98, hw // 150 + 2, hh // 150 + 2)
    nebula = []
    for y in range(hh):
        row = []
        for x in range(hw):
            wx = x + 60 * (warp.at(x / 120, y / 120) - 0.5)
            wy = y + 60 * (warp.at(x / 120 + 0.37, y / 120 + 0.61) - 0.5)
            n = sum(noise.at(wx / cell, wy / cell) * amp for noise, cell, amp in octaves)
            # A band of cloud from the lower left to the upper right.
            along = (x / hw) * 0.9 - (y / hh) * 0.55
            band = math.exp(-((y / hh - 0.72 + 0.62 * x / hw) ** 2) / 0.06)
            density = clamp01((n - 0.34) * 2.6) * (0.2 + 0.8 * band)
            row.append((density, tint.at(x / 150, y / 150), along))
        nebula.append(row)

    rnd = random.Random(2024)
    stars = []
    for _ in range(2600):
        stars.append((rnd.uniform(0, width), rnd.uniform(0, height), rnd.random() ** 6,
                      rnd.choice(((255, 255, 255), (200, 220, 255), (255, 236, 210), (180, 200, 255)))))
    star_map = {}
    for sx, sy, bright, colour in stars:
        reach = 1 if bright < 0.3 else 2 if bright < 0.7 else 4
        for yy in range(int(sy) - reach, int(sy) + reach + 1):
            for xx in range(int(sx) - reach, int(sx) + reach + 1):
                if 0 <= xx < width and 0 <= yy < height:
                    d2 = (xx + 0.5 - sx) ** 2 + (yy + 0.5 - sy) ** 2
                    i = (0.25 + 0.75 * bright) * math.exp(-d2 / (0.35 + 1.6 * bright))
                    if bright > 0.85:  # the brightest ones get faint spikes
                        dx, dy = abs(xx + 0.5 - sx), abs(yy + 0.5 - sy)
                        i += 0.5 * max(math.exp(-dy * 3) * max(0, 1 - dx / 4.5),
                                       math.exp(-dx * 3) * max(0, 1 - dy / 4.5))
                    if i > 0.01:
                        prev = star_map.get((xx, yy), (0, 0, 0))
                        star_map[(xx, yy)] = tuple(prev[c] + colour[c] * i for c in range(3))

    rows = []
    for y in range(height):
        row = bytearray()
        ny = min(hh - 1.001, max(0.0, y / 2 - 0.25))
        y0 = int(ny)
        fy = ny - y0
        for x in range(width):
            nx = min(hw - 1.001, max(0.0, x / 2 - 0.25))
            x0 = int(nx)
            fx = nx - x0
            c00, c10 = nebula[y0][x0], nebula[y0][x0 + 1]
            c01, c11 = nebula[y0 + 1][x0], nebula[y0 + 1][x0 + 1]
            density = ((c00[0] * (1 - fx) + c10[0] * fx) * (1 - fy)
                       + (c01[0] * (1 - fx) + c11[0] * fx) * fy)
            hue = ((c00[1] * (1 - fx) + c10[1] * fx) * (1 - fy)
                   + (c01[1] * (1 - fx) + c11[1] * fx) * fy)
            # Deep space: dark blue at the top, almost black at the bottom.
            t = y / height
            sky = (8 + 6 * (1 - t), 10 + 8 * (1 - t), 24 + 20 * (1 - t))
            cloud = mix((150, 48, 140), (40, 130, 170), clamp01((hue - 0.3) * 2.2))
            core = mix(cloud, (255, 196, 226), clamp01((density - 0.5) * 2.5) * 0.7)
            d = density ** 1.1
            colour = [sky[c] * (1 - d * 0.6) + core[c] * d for c in range(3)]
            star = star_map.get((x, y))
            if star:
                dim = 1 - 0.5 * d  # stars shine through the cloud, a little dimmed
                colour = [colour[c] + star[c] * dim for c in range(3)]
            row += bytes(min(255, int(c + 0.5)) for c in colour)
        rows.append(row)
    return rows


# ------------------------------------------------------------------ icons


def downsample(rows, size, factor):
    """Box filter of an RGBA image by an integer factor, weighting by alpha."""
    out = []
    n = factor * factor
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0
            for yy in range(y * factor, y * factor + factor):
                src = rows[yy]
                for xx in range(x * factor, x * factor + factor):
                    i = 4 * xx
                    pa = src[i + 3]
                    r += src[i] * pa
                    g += src[i + 1] * pa
                    b += src[i + 2] * pa
                    a += pa
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a / n)))
            else:
                row += b"\0\0\0\0"
        out.append(row)
    return out


def dib_bytes(size, rows):
    """An icon directory entry's bitmap: 32-bit BGRA bottom-up, then the mask."""
    pixels = bytearray()
    mask = bytearray()
    stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images, all_png=False):
    """images: list of (size, rows, png bytes), in the file's order. Bitmaps
    below 256 and PNG at 256, the way every icon reader takes them; or every
    image as PNG, as a program file's icon group holds them."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, rows, png in images:
        blob = png if all_png or size >= 256 else dib_bytes(size, rows)
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns_bytes(images):
    """images: list of (type code, png bytes)."""
    body = b"".join(kind + struct.pack(">I", len(png) + 8) + png for kind, png in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


APPLICATION_ID = "com.swghalvorn.launcher"
# The application icon's images in the order of its icon group.
APPLICATION_ICON_SIZES = (32, 16, 24, 48, 64, 256)
# The page's icon file.
PAGE_ICON_SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256)


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    assets, icons = root / "ui" / "assets", root / "icons"
    assets.mkdir(parents=True, exist_ok=True)
    icons.mkdir(parents=True, exist_ok=True)

    big = render_emblem(1024)
    (assets / "logo-transparent.png").write_bytes(png_bytes(1024, 1024, big, True))

    sizes = {1024: big}
    sizes[512] = downsample(big, 512, 2)
    sizes[256] = downsample(big, 256, 4)
    sizes[128] = downsample(big, 128, 8)
    sizes[64] = downsample(big, 64, 16)
    sizes[32] = downsample(big, 32, 32)
    sizes[16] = downsample(big, 16, 64)
    for s in (96, 72, 48, 24):  # sizes 1024 does not divide: draw at 4x and reduce
        sizes[s] = downsample(render_emblem(4 * s), s, 4)
    png = {s: png_bytes(s, s, rows, True) for s, rows in sizes.items()}

    (icons / "32x32.png").write_bytes(png[32])
    (icons / "128x128.png").write_bytes(png[128])
    (icons / "128x128@2x.png").write_bytes(png[256])
    (icons / "32x32.rgba").write_bytes(b"".join(bytes(r) for r in sizes[32]))
    # The program file's icon group: six PNG images, the 32 first.
    (icons / "icon.ico").write_bytes(ico_bytes([(s, sizes[s], png[s]) for s in APPLICATION_ICON_SIZES],
                                               all_png=True))
    # The same six sizes in the desktop's icon theme, laid out as installed.
    for s in APPLICATION_ICON_SIZES:
        target = icons / "hicolor" / f"{s}x{s}" / "apps" / f"{APPLICATION_ID}.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png[s])
    (icons / "icon.icns").write_bytes(icns_bytes([(b"icp4", png[16]), (b"icp5", png[32]),
                                                  (b"ic07", png[128]), (b"ic08", png[256]),
                                                  (b"ic09", png[512]), (b"ic10", png[1024])]))
    (assets / "icon.ico").write_bytes(ico_bytes([(s, sizes[s], png[s]) for s in PAGE_ICON_SIZES]))

    bg = render_background(1500, 700)
    (assets / "background.png").write_bytes(jpeg_bytes(1500, 700, bg))


if __name__ == "__main__":
    main()
