#!/usr/bin/env python3
"""Draws the pictures of the panel's shipped skin into Skin/Images as PNG files.

The pictures are made of simple shapes (rounded rectangles, circles, polygons and vertical
gradients), anti-aliased by sampling each pixel 4 x 4 times, so that they can be drawn again
exactly after an edit: run this script and commit the PNG files with it. Only the standard
library is used.
"""

import os
import struct
import zlib

SAMPLES = 4  # sub-samples per pixel along each axis


def hex_color(text):
    """'#RRGGBB' or '#RRGGBBAA' as four floats 0..1."""
    text = text.lstrip('#')
    if len(text) == 6:
        text += 'FF'
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in range(0, 8, 2))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Canvas:
    """Straight-alpha RGBA pixels, painted source-over."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]

    def blend(self, x, y, color, coverage):
        if coverage <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = color
        a *= coverage
        dr, dg, db, da = self.pixels[y][x]
        out = a + da * (1.0 - a)
        if out <= 0.0:
            return
        blend = lambda s, d: (s * a + d * da * (1.0 - a)) / out
        self.pixels[y][x] = (blend(r, dr), blend(g, dg), blend(b, db), out)

    def fill(self, inside, color, box=None):
        """Paints where inside(x, y) holds; color is a colour or a function of y."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        step = 1.0 / SAMPLES
        for y in range(max(0, int(y0)), min(self.height, int(y1) + 1)):
            for x in range(max(0, int(x0)), min(self.width, int(x1) + 1)):
                hits = sum(1 for j in range(SAMPLES) for i in range(SAMPLES)
                           if inside(x + (i + 0.5) * step, y + (j + 0.5) * step))
                if hits:
                    paint = color(y + 0.5) if callable(color) else color
                    self.blend(x, y, paint, hits / float(SAMPLES * SAMPLES))

    def write(self, path):
        rows = b''
        for row in self.pixels:
            rows += b'\x00' + bytes(int(round(c * 255)) for pixel in row for c in pixel)
        chunk = lambda kind, data: (struct.pack('>I', len(data)) + kind + data +
                                    struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
        header = struct.pack('>IIBBBBB', self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                      chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def polygon(points):
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def ring(outer, inner):
    return lambda x, y: outer(x, y) and not inner(x, y)


def vertical(top, bottom, y0, y1):
    return lambda y: mix(hex_color(top), hex_color(bottom), min(1.0, max(0.0, (y - y0) / float(y1 - y0))))


def framed_box(canvas, box, radius, border, top, bottom):
    """A rounded box with a one-pixel border and a vertical gradient inside."""
    x0, y0, x1, y1 = box
    canvas.fill(rounded_rect(x0, y0, x1, y1, radius), hex_color(border))
    canvas.fill(rounded_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, radius - 1), vertical(top, bottom, y0, y1))


def background_large():
    """The main control's background: a quiet vertical gradient and a line above the footer."""
    canvas = Canvas(324, 200)
    canvas.fill(lambda x, y: True, vertical('#F6F8FB', '#DFE5EC', 0, 200))
    canvas.fill(lambda x, y: 12 <= x <= 312 and 169 <= y <= 170, hex_color('#C9D1DA'))
    canvas.fill(lambda x, y: 12 <= x <= 312 and 170 <= y <= 171, hex_color('#FFFFFFB0'))
    return canvas


def product_image_small():
    """The interface seen from the front: a dark box with two knobs and three lights."""
    canvas = Canvas(72, 48)
    canvas.fill(lambda x, y: ((x - 36) / 32.0) ** 2 + ((y - 42) / 4.0) ** 2 <= 1.0, hex_color('#00000030'))
    framed_box(canvas, (4, 10, 68, 40), 5, '#22272D', '#56606B', '#2E343B')
    canvas.fill(lambda x, y: 9 <= x <= 63 and 12 <= y <= 13, hex_color('#FFFFFF30'))
    for cx in (18, 32):
        canvas.fill(circle(cx, 26, 6), hex_color('#1B1F24'))
        canvas.fill(circle(cx, 26, 5), vertical('#C4CBD3', '#8A949F', 21, 31))
        canvas.fill(lambda x, y, cx=cx: cx - 0.6 <= x <= cx + 0.6 and 21.5 <= y <= 25, hex_color('#2E343B'))
    for cx in (46, 53, 60):
        canvas.fill(circle(cx, 22, 2), hex_color('#5FD068'))
    canvas.fill(rounded_rect(45, 29, 61, 33, 1), hex_color('#1B1F24'))
    return canvas


def product_logo_small():
    """The product's emblem: a blue disc with a white bird in flight."""
    canvas = Canvas(20, 20)
    canvas.fill(circle(10, 10, 9.5), vertical('#3D7FE0', '#1F55A8', 0, 20))
    canvas.fill(polygon([(3.5, 9.0), (10.0, 12.5), (16.5, 5.0), (11.5, 14.5), (10.0, 15.0)]),
                hex_color('#FFFFFF'))
    canvas.fill(polygon([(10.0, 12.5), (13.0, 6.5), (16.5, 5.0)]), hex_color('#DCE8FA'))
    return canvas


def driver_combo_box():
    """The combo box sheet: left cap (0..4), middle (4..12) and arrow end (12..30), normal at
    the top, disabled below. The arrow end's separator keeps two pixels from the middle, which is
    stretched and would smear a neighbour that its filtering reaches."""
    canvas = Canvas(30, 40)
    rows = ((0, '#A9B3BF', '#FFFFFF', '#EAEEF2', '#D0D7DF', '#4A5560'),
            (20, '#C8CED6', '#F7F8FA', '#F0F2F5', '#E0E4E9', '#A7AFB8'))
    for top, border, light, dark, separator, arrow in rows:
        framed_box(canvas, (0, top, 30, top + 20), 3, border, light, dark)
        canvas.fill(lambda x, y, top=top: 14 <= x <= 15 and top + 3 <= y <= top + 17, hex_color(separator))
        canvas.fill(polygon([(18.5, top + 8.0), (26.5, top + 8.0), (22.5, top + 12.5)]), hex_color(arrow))
    return canvas


def icon_sheet():
    """Three 16 x 16 icons: information (0), external clock absent (16), rate mismatch (32)."""
    canvas = Canvas(48, 16)
    canvas.fill(circle(8, 8, 7.5), hex_color('#2F6FD0'))
    canvas.fill(circle(8, 4.5, 1.2), hex_color('#FFFFFF'))
    canvas.fill(lambda x, y: 7 <= x <= 9 and 6.5 <= y <= 12.5, hex_color('#FFFFFF'))
    canvas.fill(polygon([(24.0, 0.8), (31.5, 15.0), (16.5, 15.0)]), hex_color('#E8A317'))
    canvas.fill(lambda x, y: 23.1 <= x <= 24.9 and 5 <= y <= 10.5, hex_color('#3A2A00'))
    canvas.fill(circle(24, 12.6, 1.1), hex_color('#3A2A00'))
    canvas.fill(circle(40, 8, 7.5), hex_color('#D0453A'))
    canvas.fill(lambda x, y: 39.1 <= x <= 40.9 and 3.5 <= y <= 9.5, hex_color('#FFFFFF'))
    canvas.fill(circle(40, 12, 1.1), hex_color('#FFFFFF'))
    return canvas


def slider_track(fill, border):
    """A groove 6 pixels high across a 16 x 20 picture: caps 0..3 and 13..16, middle 3..13."""
    canvas = Canvas(16, 20)
    canvas.fill(rounded_rect(0, 7, 16, 13, 3), hex_color(border))
    canvas.fill(rounded_rect(1, 8, 15, 12, 2), vertical(fill, '#FFFFFF', 8, 16))
    return canvas


def slider_thumb(border, top, bottom):
    """A rounded thumb of 10 x 16 in a 12 x 20 picture."""
    canvas = Canvas(12, 20)
    canvas.fill(rounded_rect(1, 3, 11, 19, 3), hex_color('#00000024'))
    framed_box(canvas, (1, 2, 11, 18), 3, border, top, bottom)
    for y in (7, 10, 13):
        canvas.fill(lambda x, yy, y=y: 4 <= x <= 8 and y <= yy <= y + 1, hex_color(border + '80'))
    return canvas


PICTURES = {
    'backgroundLarge.png': background_large,
    'driverComboBox.png': driver_combo_box,
    'brisco.png': icon_sheet,
    'productImageSmall.png': product_image_small,
    'productLogoSmall.png': product_logo_small,
    'slider_thumb_focused_small.png': lambda: slider_thumb('#2F6FD0', '#F4F8FF', '#CFDFF6'),
    'slider_thumb_normal_small.png': lambda: slider_thumb('#8C97A3', '#FFFFFF', '#DDE2E8'),
    'slider_track_focused_small.png': lambda: slider_track('#9EC1F0', '#2F6FD0'),
    'slider_track_normal_small.png': lambda: slider_track('#C9D0D8', '#A9B3BF'),
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Skin', 'Images')
    os.makedirs(folder, exist_ok=True)
    for name, draw in PICTURES.items():
        draw().write(os.path.join(folder, name))
        print(os.path.join(folder, name))


if __name__ == '__main__':
    main()
