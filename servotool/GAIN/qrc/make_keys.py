#!/usr/bin/env python3
"""Draws the JOG test's run-button pictures (150 x 150): a key with soft corners, light grey at
rest and light blue while held, with a black arrow pointing left or right. Run from this folder;
writes image/testrun{L,R}{off,on}.png."""
import struct
import zlib

SIZE = 150


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def inside_key(x, y, margin=6, radius=24):
    lo, hi = margin, SIZE - 1 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y, left):
    if left:
        x = SIZE - 1 - x
    # shaft from 35 to 85, head from 80 to 115 (pointing right before mirroring)
    if 35 <= x <= 85 and 63 <= y <= 87:
        return True
    if 80 <= x <= 115:
        half = (115 - x) * 30 / 35
        return abs(y - 75) <= half
    return False


def draw(left, face):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if inside_arrow(x, y, left):
                row += [0, 0, 0, 255]
            elif inside_key(x, y):
                edge = not inside_key(x, y, margin=9, radius=21)
                row += ([120, 120, 120, 255] if edge else face + [255])
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows


for side, left in (("L", True), ("R", False)):
    png(f"image/testrun{side}off.png", draw(left, [214, 214, 214]))
    png(f"image/testrun{side}on.png", draw(left, [160, 210, 255]))
