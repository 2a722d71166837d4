#!/usr/bin/env python3
"""Draws resources/gradient.png and gradient@2x.png: the music player's default
background, a vertical fade from clear to near-black."""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def gradient(scale):
    width, height = 320 * scale, 568 * scale
    rows = []
    for y in range(height):
        t = y / (height - 1)
        alpha = int(round(40 + 200 * t))
        rows.append(bytes((12, 14, 18, alpha)) * width)
    return png(width, height, rows)


out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources")
(out / "gradient.png").write_bytes(gradient(1))
(out / "gradient@2x.png").write_bytes(gradient(2))
