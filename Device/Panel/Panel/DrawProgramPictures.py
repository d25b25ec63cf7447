#!/usr/bin/env python3
"""Draws the Panel program's icon (128) and its two drop cursors (102 move, 103 copy) into
Resources as PNG files, with the shapes of DrawSkinPictures.py. A cursor's hot spot is its top-left
pixel, so each arrow's tip is there. Run it and commit the PNG files with it.
"""

import os

from DrawSkinPictures import Canvas, circle, framed_box, hex_color, polygon, rounded_rect

ARROW = [(0, 0), (0, 17), (4.5, 13), (7.5, 19.5), (10, 18.5), (7, 12), (12.5, 12)]
ARROW_INNER = [(1, 2.4), (1, 14.6), (4.8, 11.2), (8, 18), (8.8, 17.6), (5.6, 11), (10, 11)]


def icon():
    canvas = Canvas(32, 32)
    framed_box(canvas, (1, 1, 31, 31), 6, '#1E3A4C', '#3FA7C9', '#1D6F8C')
    canvas.fill(circle(16, 16, 9), hex_color('#F4F8FA'))
    canvas.fill(circle(16, 16, 6.5), hex_color('#1D6F8C'))
    canvas.fill(polygon([(15, 7), (17, 7), (17, 16.5), (15, 16.5)]), hex_color('#F4F8FA'))
    return canvas


def drop_cursor(copy):
    canvas = Canvas(32, 32)
    canvas.fill(polygon(ARROW), hex_color('#000000'))
    canvas.fill(polygon(ARROW_INNER), hex_color('#FFFFFF'))
    canvas.fill(rounded_rect(12, 18, 26, 28, 1.5), hex_color('#000000'))
    canvas.fill(rounded_rect(13, 19, 25, 27, 1), hex_color('#FFFFFF'))
    if copy:
        canvas.fill(polygon([(18, 20), (20, 20), (20, 22), (22, 22), (22, 24), (20, 24), (20, 26), (18, 26),
                             (18, 24), (16, 24), (16, 22), (18, 22)]), hex_color('#000000'))
    return canvas


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Resources')
    os.makedirs(folder, exist_ok=True)
    icon().write(os.path.join(folder, 'Panel.png'))
    drop_cursor(False).write(os.path.join(folder, 'DropMove.png'))
    drop_cursor(True).write(os.path.join(folder, 'DropCopy.png'))


if __name__ == '__main__':
    main()
