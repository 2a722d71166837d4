#!/usr/bin/env python3
"""Draws the bundle's small pictures: the launch images (Default*.png), the
loading spinners, the clear pixel, the user placeholder and the tutorial
arrows, each at scale 1 and 2 where the app asks for both. Everything is
computed here (anti-aliased by coverage), so the output never changes
between runs."""
import math
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) floats in 0..1, straight alpha."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    def byte(v):
        return max(0, min(255, int(round(v * 255))))

    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((byte(r), byte(g), byte(b), byte(a)))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


class Bitmap:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = color
        sa = a * min(1.0, coverage)
        dr, dg, db, da = self.rows[y][x]
        oa = sa + da * (1 - sa)
        if oa <= 0:
            return
        mix = lambda s, d: (s * sa + d * da * (1 - sa)) / oa
        self.rows[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), oa)

    def paint(self, color, coverage, box):
        """coverage(px, py) -> 0..1 at pixel centres, inside box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = (int(math.floor(box[0])), int(math.floor(box[1])),
                          int(math.ceil(box[2])), int(math.ceil(box[3])))
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                self.blend(x, y, color, coverage(x + 0.5, y + 0.5))

    def encode(self):
        return png(self.width, self.height, self.rows)


def clamp01(v):
    return max(0.0, min(1.0, v))


def disc(cx, cy, r):
    return lambda x, y: clamp01(r - math.hypot(x - cx, y - cy) + 0.5)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else clamp01(((px - ax) * dx + (py - ay) * dy) / length2)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline(points, width):
    """A stroke with round ends along the points."""
    def coverage(x, y):
        d = min(segment_distance(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1))
        return clamp01(width / 2 - d + 0.5)
    return coverage


def triangle(a, b, c, samples=4):
    def inside(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s1, s2, s3 = side(a, b), side(b, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)

    def coverage(x, y):
        hits = 0
        for i in range(samples):
            for j in range(samples):
                if inside(x - 0.5 + (i + 0.5) / samples, y - 0.5 + (j + 0.5) / samples):
                    hits += 1
        return hits / (samples * samples)
    return coverage


def bbox(points, pad):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)


def cubic(p0, p1, p2, p3, steps=48):
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


# --- launch images: a dark fade with the ring-and-play mark in the middle ---

TOP, BOTTOM = (0.075, 0.082, 0.106), (0.118, 0.129, 0.173)
ACCENT = (0.91, 0.314, 0.357, 1)


def launch(width, height, scale):
    bitmap = Bitmap(width, height)
    for y in range(height):
        t = y / (height - 1)
        color = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)) + (1,)
        bitmap.rows[y] = [color] * width
    cx, cy = width / 2, height / 2
    r, w = 34 * scale, 5 * scale
    ring = lambda x, y: clamp01(w / 2 - abs(math.hypot(x - cx, y - cy) - r) + 0.5)
    bitmap.paint(ACCENT, ring, (cx - r - w, cy - r - w, cx + r + w, cy + r + w))
    s = scale
    tri = ((cx - 9 * s, cy - 15 * s), (cx + 16 * s, cy), (cx - 9 * s, cy + 15 * s))
    bitmap.paint(ACCENT, triangle(*tri), bbox(tri, 1))
    return bitmap.encode()


# --- loading spinner: a ring with a gap whose tail fades out ---
# 20 points: the screens place it in a 20-point square (the lists' and the
# class screen's "Loading", the sync button's glyph place, the overlay).

def spinner(size_points, scale, color):
    n = int(size_points * scale)
    bitmap = Bitmap(n, n)
    c = n / 2
    r, w = (size_points / 2 - 2) * scale, 2.5 * scale
    gap = math.radians(60)

    def coverage(x, y):
        d = math.hypot(x - c, y - c)
        band = clamp01(w / 2 - abs(d - r) + 0.5)
        if band <= 0:
            return 0
        # Clockwise from the top; the head at the end of the arc, the gap after it.
        angle = (math.atan2(x - c, -(y - c)) + 2 * math.pi) % (2 * math.pi)
        span = 2 * math.pi - gap
        if angle > span:
            # Round caps at both ends of the gap.
            ends = [(c + r * math.sin(a), c - r * math.cos(a)) for a in (0.0, span)]
            cap = max(clamp01(w / 2 - math.hypot(x - ex, y - ey) + 0.5) for ex, ey in ends)
            return cap * (0.15 if math.hypot(x - ends[0][0], y - ends[0][1]) < w else 1)
        return band * (0.15 + 0.85 * angle / span)

    bitmap.paint(color, coverage, (0, 0, n, n))
    return bitmap.encode()


# --- user placeholder: a person's silhouette on a grey disc ---

def placeholder(size_points, scale):
    n = int(size_points * scale)
    bitmap = Bitmap(n, n)
    s = n / 60
    bitmap.paint((0.847, 0.863, 0.886, 1), disc(n / 2, n / 2, n / 2), (0, 0, n, n))
    white = (1, 1, 1, 1)
    bitmap.paint(white, disc(30 * s, 23 * s, 11 * s), (0, 0, n, n))
    inside = disc(n / 2, n / 2, n / 2 - 0.5)

    def shoulders(x, y):
        # An ellipse below the head, kept inside the disc.
        ex, ey = (x - 30 * s) / (21 * s), (y - 58 * s) / (19 * s)
        d = (math.hypot(ex, ey) - 1) * 19 * s
        return min(clamp01(0.5 - d), inside(x, y))

    bitmap.paint(white, shoulders, (0, 0, n, n))
    return bitmap.encode()


def transparent():
    return Bitmap(1, 1).encode()


# --- tutorial arrows: white strokes with a slight hand-drawn wobble ---

def wobble(points, amount, scale):
    out = []
    for i, (x, y) in enumerate(points):
        t = i / (len(points) - 1)
        k = amount * scale * math.sin(t * math.pi * 3.0) * math.sin(t * math.pi)
        # Push sideways to the curve's direction.
        j = min(i + 1, len(points) - 1)
        h = max(i - 1, 0)
        dx, dy = points[j][0] - points[h][0], points[j][1] - points[h][1]
        length = math.hypot(dx, dy) or 1
        out.append((x - dy / length * k, y + dx / length * k))
    return out


def arrow(width_points, height_points, scale, curve, head_tip, head_dir):
    w, h = int(width_points * scale), int(height_points * scale)
    bitmap = Bitmap(w, h)
    s = scale
    line = wobble(cubic(*[(x * s, y * s) for x, y in curve]), 0.8, s)
    white = (1, 1, 1, 1)
    thickness = 2.5 * s
    bitmap.paint(white, polyline(line, thickness), bbox(line, thickness))
    tip = (head_tip[0] * s, head_tip[1] * s)
    angle = math.atan2(head_dir[1], head_dir[0])
    for side in (-1, 1):
        a = angle + math.pi + side * math.radians(32)
        end = (tip[0] + math.cos(a) * 11 * s, tip[1] + math.sin(a) * 11 * s)
        bitmap.paint(white, polyline([tip, end], thickness), bbox([tip, end], thickness))
    return bitmap.encode()


def left_up(scale):
    return arrow(60, 80, scale, [(50, 74), (54, 40), (30, 16), (8, 8)], (8, 8), (-1, -0.38))


def right_up(scale):
    return arrow(60, 80, scale, [(10, 74), (6, 40), (30, 16), (52, 8)], (52, 8), (1, -0.38))


def down(scale):
    return arrow(40, 80, scale, [(20, 6), (30, 28), (10, 50), (20, 73)], (20, 73), (0.05, 1))


def app_icon(size):
    """The window's icon: a white Z on a blue rounded square."""
    bitmap = Bitmap(size, size)
    blue = (76 / 255, 134 / 255, 181 / 255, 1)
    r = size * 0.2

    def rounded(x, y):
        cx = min(max(x, r), size - r)
        cy = min(max(y, r), size - r)
        return clamp01(r - math.hypot(x - cx, y - cy) + 0.5)
    bitmap.paint(blue, rounded, (0, 0, size, size))
    m = size * 0.28
    z = [(m, m), (size - m, m), (m, size - m), (size - m, size - m)]
    bitmap.paint((1, 1, 1, 1), polyline(z, size * 0.11), bbox(z, size * 0.11))
    return bitmap.encode()


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources")
    files = {
        "Default.png": lambda: launch(320, 480, 1),
        "Default@2x.png": lambda: launch(640, 960, 2),
        "Default-568h@2x.png": lambda: launch(640, 1136, 2),
        "loading-dark.png": lambda: spinner(20, 1, (0.2, 0.2, 0.22, 1)),
        "loading-dark@2x.png": lambda: spinner(20, 2, (0.2, 0.2, 0.22, 1)),
        "loading-light.png": lambda: spinner(20, 1, (1, 1, 1, 1)),
        "loading-light@2x.png": lambda: spinner(20, 2, (1, 1, 1, 1)),
        "transparent.png": transparent,
        "user_placeholder.png": lambda: placeholder(60, 1),
        "user_placeholder@2x.png": lambda: placeholder(60, 2),
        "left-up-arrow.png": lambda: left_up(1),
        "left-up-arrow@2x.png": lambda: left_up(2),
        "right-up-arrow.png": lambda: right_up(1),
        "right-up-arrow@2x.png": lambda: right_up(2),
        "tutorial-arrow-down.png": lambda: down(1),
        "tutorial-arrow-down@2x.png": lambda: down(2),
        "AppIcon.png": lambda: app_icon(128),
    }
    only = set(sys.argv[2:])
    for name, draw in files.items():
        if not only or name in only:
            (out / name).write_bytes(draw())


main()
