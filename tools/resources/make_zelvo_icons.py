#!/usr/bin/env python3
"""Writes resources/zelvo-icons.json: the glyphs of the "Zelvo" icon font.

Each glyph is a list of shapes in a 1000-unit em square, y growing downwards,
the top of the square 800 units above the baseline. A shape is a path
("path": M/L/H/V/C/Q/Z data), a circle ("circle": [cx, cy, r]) or a rounded
rectangle ("rect": [x, y, w, h, r]); it is filled (even-odd) unless it has a
"stroke" width, which strokes it with round caps and joins."""
import json
import math
import sys
from pathlib import Path

STROKE = 80


def stroke(path, width=STROKE):
    return {"path": path, "stroke": width}


def fill(path):
    return {"path": path}


def circle(cx, cy, r, width=None):
    shape = {"circle": [cx, cy, r]}
    if width:
        shape["stroke"] = width
    return shape


def rect(x, y, w, h, r=0, width=None):
    shape = {"rect": [x, y, w, h, r]}
    if width:
        shape["stroke"] = width
    return shape


def circle_path(cx, cy, r, clockwise=True):
    """A circle as four cubic curves (for holes inside a filled outline)."""
    k = 0.5523 * r
    pts = [(cx + r, cy), (cx, cy + r), (cx - r, cy), (cx, cy - r)]
    if not clockwise:
        pts = [pts[0], pts[3], pts[2], pts[1]]
    out = "M %g %g" % pts[0]
    for i in range(4):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 4]
        # Tangent handles: perpendicular to the radius at each end.
        def handle(px, py, toward_x, toward_y):
            dx, dy = px - cx, py - cy
            tx, ty = -dy / r, dx / r
            if (toward_x - px) * tx + (toward_y - py) * ty < 0:
                tx, ty = -tx, -ty
            return px + tx * k, py + ty * k
        c1 = handle(x0, y0, x1, y1)
        c2 = handle(x1, y1, x0, y0)
        out += " C %g %g %g %g %g %g" % (round(c1[0], 1), round(c1[1], 1), round(c2[0], 1), round(c2[1], 1), x1, y1)
    return out + " Z"


def gear(cx, cy, teeth=8, outer=430, inner=335, hole=140):
    points = []
    for i in range(teeth):
        base = 2 * math.pi * i / teeth
        half_tooth = math.pi / teeth * 0.45
        half_gap = math.pi / teeth - half_tooth
        for angle, radius in ((base - half_tooth, outer), (base + half_tooth, outer),
                              (base + half_tooth + half_gap * 0.6, inner),
                              (base + 2 * math.pi / teeth - half_tooth - half_gap * 0.6, inner)):
            points.append((round(cx + radius * math.cos(angle), 1), round(cy + radius * math.sin(angle), 1)))
    path = "M %g %g " % points[0] + " ".join("L %g %g" % p for p in points[1:]) + " Z "
    return fill(path + circle_path(cx, cy, hole))


GLYPHS = {
    # Empty list: a ring with a dash through its middle.
    "a": [circle(500, 500, 360, 70), stroke("M 330 500 L 670 500", 70)],
    # Play: a triangle in a ring.
    "p": [circle(500, 500, 400, 60), fill("M 415 320 L 690 500 L 415 680 Z")],
    # Back, row, up and down chevrons.
    "r": [stroke("M 640 160 L 300 500 L 640 840", 90)],
    "w": [stroke("M 360 160 L 700 500 L 360 840", 90)],
    # Releases (the menu): the catalog's classes as four tiles.
    "u": [rect(130, 130, 320, 320, 40), rect(550, 130, 320, 320, 40), rect(130, 550, 320, 320, 40),
          rect(550, 550, 320, 320, 40)],
    # Settings (the menu): a gear.
    "j": [gear(500, 500)],
    # Menu: three bars.
    "x": [stroke("M 140 260 L 860 260", 90), stroke("M 140 500 L 860 500", 90), stroke("M 140 740 L 860 740", 90)],
    # Up: a chevron pointing up; the docked music bar opens the player
    # upwards with it and the menu folds itself up with it.
    "U": [stroke("M 180 650 L 500 330 L 820 650", 90)],
    # Audio route: a screen with a triangle rising into its lower edge.
    "D": [stroke("M 270 700 L 130 700 L 130 170 L 870 170 L 870 700 L 730 700", 70),
          fill("M 500 560 L 760 880 L 240 880 Z")],
    # Pause (the music player's play control while the music plays): two bars.
    "H": [rect(250, 200, 170, 600, 30), rect(580, 200, 170, 600, 30)],
    # Play (the music player's play control while the music is paused): a triangle.
    "E": [fill("M 270 180 L 800 500 L 270 820 Z")],
    # Previous track: a bar and a triangle pointing back.
    "F": [rect(170, 230, 110, 540, 20), fill("M 830 230 L 330 500 L 830 770 Z")],
    # Next track: a triangle pointing on and a bar.
    "G": [fill("M 170 230 L 670 500 L 170 770 Z"), rect(720, 230, 110, 540, 20)],
    # Close the music player: a cross in a ring.
    "W": [circle(500, 500, 400, 60), stroke("M 350 350 L 650 650", 70), stroke("M 650 350 L 350 650", 70)],
    # Playlist: lines of a list with a note beside the last one.
    "I": [stroke("M 110 230 L 870 230", 70), stroke("M 110 430 L 870 430", 70), stroke("M 110 630 L 520 630", 70),
          circle(680, 780, 95), stroke("M 765 780 L 765 520 L 890 560", 60)],
    # Music: an eighth note (Start Class, back to the player from its
    # playlist, the playlist's playing track).
    "f": [fill(circle_path(390, 720, 150)), stroke("M 525 720 L 525 140", 70),
          stroke("M 525 160 C 560 330 800 330 760 560", 70)],
    # Transport: previous, next.
    "b": [rect(140, 260, 110, 480, 20), fill("M 580 260 L 270 500 L 580 740 Z"),
          fill("M 890 260 L 580 500 L 890 740 Z")],
    "n": [fill("M 230 250 L 630 500 L 230 750 Z"), rect(660, 250, 110, 500, 20)],
    # Close the video player: a cross in a ring.
    "P": [circle(500, 500, 400, 60), stroke("M 340 340 L 660 660", 70), stroke("M 660 340 L 340 660", 70)],
    # List: three bulleted lines.
    "l": [circle(180, 260, 55), circle(180, 500, 55), circle(180, 740, 55),
          stroke("M 320 260 L 870 260"), stroke("M 320 500 L 870 500"), stroke("M 320 740 L 870 740")],
    # Role (the sign-up's usage field): a badge with a person and a line
    # of text.
    "s": [rect(110, 200, 780, 600, 60, 65), circle(330, 420, 85, 60),
          stroke("M 210 680 C 220 540 440 540 450 680", 60), stroke("M 560 420 L 790 420", 60),
          stroke("M 560 580 L 740 580", 60)],
    # Choose from a list: a small caret pointing down (the usage field's
    # picker).
    "t": [fill("M 230 400 L 770 400 L 500 700 Z")],
    # Close: a cross.
    "c": [stroke("M 220 220 L 780 780", 90), stroke("M 780 220 L 220 780", 90)],
    # Music: two beamed notes.
    "m": [circle(330, 740, 110), circle(710, 660, 110), stroke("M 430 740 L 430 250", 60),
          stroke("M 810 660 L 810 170", 60), fill("M 400 200 L 840 110 L 840 230 L 400 320 Z")],
    # Volume: a speaker with two sound waves.
    "v": [fill("M 120 380 L 300 380 L 520 180 L 520 820 L 300 620 L 120 620 Z"),
          stroke("M 640 360 Q 720 500 640 640", 60), stroke("M 740 250 Q 900 500 740 750", 60)],
    # Done: a check mark.
    "k": [stroke("M 160 520 L 400 760 L 860 260", 100)],
    # Help: a question mark in a ring.
    "q": [circle(500, 500, 400, 60), stroke("M 370 390 C 370 220 630 220 630 380 C 630 480 500 490 500 600", 80),
          circle(500, 720, 50)],
    # Person: a head over shoulders (the name and account fields).
    "o": [circle(500, 330, 170, 70), stroke("M 170 880 C 170 600 830 600 830 880", 70)],
    # Envelope (the e-mail field).
    "e": [rect(110, 240, 780, 520, 50, 65), stroke("M 140 280 L 500 560 L 860 280", 65)],
    # Padlock (the password field).
    "d": [stroke("M 310 450 L 310 320 C 310 110 690 110 690 320 L 690 450", 70),
          rect(200, 450, 600, 430, 50, 70), stroke("M 500 610 L 500 720", 70)],
    # Sync: a cloud with an arrow coming down into it.
    "A": [stroke("M 270 760 C 110 760 110 520 280 520 C 290 330 560 280 640 450 "
                 "C 800 400 900 560 800 700", 65),
          stroke("M 500 480 L 500 880", 70), stroke("M 380 760 L 500 880 L 620 760", 70)],
    # Options: three dots in a row.
    "V": [circle(200, 500, 75), circle(500, 500, 75), circle(800, 500, 75)],
    # On the phone: a check mark in a ring.
    "y": [circle(500, 500, 400, 60), stroke("M 300 510 L 440 650 L 710 370", 80)],
    # Previous row: an up chevron.
    "M": [stroke("M 200 650 L 500 350 L 800 650", 90)],
    # Next row: a down chevron.
    "N": [stroke("M 200 350 L 500 650 L 800 350", 90)],
    "+": [stroke("M 500 180 L 500 820", 90), stroke("M 180 500 L 820 500", 90)],
    "-": [stroke("M 180 500 L 820 500", 90)],
}


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources")
    glyphs = {letter: {"shapes": shapes} for letter, shapes in GLYPHS.items()}
    glyphs[" "] = {"advance": 300, "shapes": []}
    font = {"unitsPerEm": 1000, "ascent": 800, "descent": 200, "defaultAdvance": 1000, "glyphs": glyphs}
    text = json.dumps(font, indent=1, sort_keys=True) + "\n"
    (out / "zelvo-icons.json").write_text(text)


main()
