#!/usr/bin/python3
"""Draws the updater's small interface images (title-bar buttons, message-box icons, check boxes,
field icons) as PNG files beside this script. Run again after changing a drawing; the PNGs are
committed so the build needs no Python."""
import math
import os
import struct
import zlib

import numpy as np

SS = 4  # supersampling factor for smooth edges


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.rgba = np.zeros((h, w, 4), dtype=np.float64)
        ys, xs = np.mgrid[0:h * SS, 0:w * SS]
        self.x = (xs + 0.5) / SS
        self.y = (ys + 0.5) / SS

    def _blend(self, mask, color):
        cov = mask.reshape(self.h, SS, self.w, SS).mean(axis=(1, 3))
        r, g, b, a = [c / 255.0 for c in color]
        src_a = cov * a
        dst = self.rgba
        out_a = src_a + dst[..., 3] * (1 - src_a)
        for i, c in enumerate((r, g, b)):
            num = c * src_a + dst[..., i] * dst[..., 3] * (1 - src_a)
            dst[..., i] = np.where(out_a > 0, num / np.maximum(out_a, 1e-9), 0)
        dst[..., 3] = out_a

    def circle(self, cx, cy, r, color):
        self._blend((self.x - cx) ** 2 + (self.y - cy) ** 2 <= r * r, color)

    def ring(self, cx, cy, r, width, color):
        d = np.sqrt((self.x - cx) ** 2 + (self.y - cy) ** 2)
        self._blend(np.abs(d - r) <= width / 2, color)

    def rect(self, x0, y0, x1, y1, color):
        self._blend((self.x >= x0) & (self.x <= x1) & (self.y >= y0) & (self.y <= y1), color)

    def round_rect(self, x0, y0, x1, y1, r, color):
        cx = np.clip(self.x, x0 + r, x1 - r)
        cy = np.clip(self.y, y0 + r, y1 - r)
        inside = (self.x >= x0) & (self.x <= x1) & (self.y >= y0) & (self.y <= y1)
        self._blend(inside & ((self.x - cx) ** 2 + (self.y - cy) ** 2 <= r * r), color)

    def frame(self, x0, y0, x1, y1, width, color):
        outer = (self.x >= x0) & (self.x <= x1) & (self.y >= y0) & (self.y <= y1)
        inner = (self.x > x0 + width) & (self.x < x1 - width) & (self.y > y0 + width) & (self.y < y1 - width)
        self._blend(outer & ~inner, color)

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = np.clip(((self.x - x0) * dx + (self.y - y0) * dy) / length2, 0, 1)
        px, py = x0 + t * dx, y0 + t * dy
        self._blend((self.x - px) ** 2 + (self.y - py) ** 2 <= (width / 2) ** 2, color)

    def polygon(self, points, color):
        inside = np.zeros(self.x.shape, dtype=bool)
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            cond = ((ya > self.y) != (yb > self.y))
            xint = (xb - xa) * (self.y - ya) / np.where(yb - ya == 0, 1e-9, yb - ya) + xa
            inside ^= cond & (self.x < xint)
        self._blend(inside, color)

    def vgradient(self, top, bottom):
        for row in range(self.h):
            t = row / max(1, self.h - 1)
            c = [top[i] + (bottom[i] - top[i]) * t for i in range(4)]
            self.rgba[row, :, :] = [c[0] / 255, c[1] / 255, c[2] / 255, c[3] / 255]

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = np.clip(np.round(self.rgba * 255), 0, 255).astype(np.uint8)
        raw = b''.join(b'\x00' + data[row].tobytes() for row in range(self.h))

        def chunk(tag, body):
            return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body) & 0xffffffff)

        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(path, 'wb') as f:
            f.write(png)


WHITE = (255, 255, 255, 255)
HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def message_icons():
    c = Canvas(64, 64)
    c.circle(32, 32, 29, (36, 132, 238, 255))
    c.circle(32, 18, 4.5, WHITE)
    c.round_rect(28, 26, 36, 50, 3, WHITE)
    c.save(out('MessageBox/Information.png'))

    c = Canvas(64, 64)
    c.circle(32, 32, 29, (40, 170, 90, 255))
    c.ring(32, 24, 9, 6, WHITE)
    c.rect(18, 24, 32, 34, (40, 170, 90, 255))
    c.rect(29, 30, 35, 40, WHITE)
    c.circle(32, 48, 4, WHITE)
    c.save(out('MessageBox/Question.png'))

    c = Canvas(64, 64)
    c.polygon([(32, 4), (61, 58), (3, 58)], (245, 180, 20, 255))
    c.round_rect(28.5, 20, 35.5, 42, 3, WHITE)
    c.circle(32, 50, 4, WHITE)
    c.save(out('MessageBox/Warning.png'))

    c = Canvas(64, 64)
    c.circle(32, 32, 29, (220, 50, 47, 255))
    c.line(21, 21, 43, 43, 7, WHITE)
    c.line(43, 21, 21, 43, 7, WHITE)
    c.save(out('MessageBox/Error.png'))


def title_buttons():
    states = {'normal': (0, 0, 0, 0), 'highlight': (255, 255, 255, 70), 'down': (0, 0, 0, 60)}
    for state, bg in states.items():
        c = Canvas(39, 20)
        c.rect(0, 0, 39, 20, (232, 17, 35, 230) if state != 'normal' else bg)
        c.line(15, 5, 24, 14, 1.6, WHITE)
        c.line(24, 5, 15, 14, 1.6, WHITE)
        c.save(out('image/btn_close_%s.png' % state))

        c = Canvas(28, 20)
        c.rect(0, 0, 28, 20, bg)
        c.rect(9, 12, 19, 13.5, WHITE)
        c.save(out('image/btn_mini_%s.png' % state))

        c = Canvas(28, 20)
        c.rect(0, 0, 28, 20, bg)
        c.frame(9, 5, 19, 15, 1.5, WHITE)
        c.save(out('image/btn_maxi_%s.png' % state))


def check_boxes():
    border, hover, tick = (150, 150, 150, 255), (36, 132, 238, 255), (36, 132, 238, 255)
    for name, edge, mark in [('checkbox_normal', border, None), ('checkbox_hightlight', hover, None),
                             ('checkbox_tick_normal', border, 'tick'), ('checkbox_tick_highlight', hover, 'tick'),
                             ('checkbox_tick_indeterminate', border, 'part'),
                             ('checkbox_tick_indeterminate_highlight', hover, 'part')]:
        c = Canvas(14, 14)
        c.rect(0, 0, 14, 14, WHITE)
        c.frame(0, 0, 14, 14, 1.2, edge)
        if mark == 'tick':
            c.line(3.5, 7, 6, 10, 1.8, tick)
            c.line(6, 10, 10.5, 4, 1.8, tick)
        elif mark == 'part':
            c.rect(4, 4, 10, 10, tick)
        c.save(out('image/%s.png' % name))


def misc():
    c = Canvas(16, 16)
    c.polygon([(4, 6), (12, 6), (8, 11)], (80, 80, 80, 255))
    c.save(out('image/1-3-1-icon-jiao-_2X.png'))

    c = Canvas(400, 40)
    c.vgradient((105, 198, 255, 255), (25, 129, 255, 255))
    c.save(out('image/0-1-pt-top_2X.png'))

    c = Canvas(28, 28)
    for x in (8, 14, 20):
        c.circle(x, 14, 2.2, (90, 90, 90, 255))
    c.save(out('image/3-1-btn-dot-list--_2X.png'))

    grey = (120, 120, 120, 255)
    c = Canvas(20, 20)
    c.ring(8.5, 8.5, 5, 2, grey)
    c.line(12, 12, 17, 17, 2.4, grey)
    c.save(out('image/1-1-shape-search2X.png'))

    # Signal strength: none (crossed), one, two and three bars.
    for name, bars in [('1-1-bt-Tie-up_2X', 0), ('1-1-bt-zhuzi_2X', 1), ('1-1-bt-zhuzi3_2X', 2),
                       ('1-1-bt-zhuzi2_2X', 3)]:
        c = Canvas(24, 24)
        for i in range(3):
            x0 = 4 + i * 6
            color = (9, 132, 202, 255) if i < bars else (200, 200, 200, 255)
            c.rect(x0, 18 - 5 * (i + 1), x0 + 4, 20, color)
        if bars == 0:
            c.line(3, 3, 21, 21, 2, (220, 50, 47, 255))
        c.save(out('image/%s.png' % name))

    c = Canvas(20, 20)
    c.circle(10, 6.5, 4, grey)
    c.round_rect(3, 12, 17, 19, 3.5, grey)
    c.save(out('loginDialog/user.png'))

    c = Canvas(20, 20)
    c.ring(10, 8, 4, 2, grey)
    c.round_rect(4, 9, 16, 18, 2, grey)
    c.save(out('loginDialog/lock.png'))

    c = Canvas(20, 20)
    c.round_rect(6, 2, 14, 18, 2, grey)
    c.rect(7.5, 4, 12.5, 14, WHITE)
    c.save(out('registerDialog/phone.png'))

    c = Canvas(20, 20)
    c.round_rect(5, 2, 15, 18, 2, grey)
    c.rect(6.5, 4, 13.5, 13, WHITE)
    c.circle(10, 15.5, 1.2, WHITE)
    c.save(out('registerDialog/mobilePhone.png'))

    c = Canvas(20, 20)
    c.frame(2, 5, 18, 15, 1.5, grey)
    c.line(2.5, 5.5, 10, 11, 1.5, grey)
    c.line(17.5, 5.5, 10, 11, 1.5, grey)
    c.save(out('registerDialog/email.png'))


if __name__ == '__main__':
    message_icons()
    title_buttons()
    check_boxes()
    misc()
