#!/usr/bin/python3
"""Prints the header logo's word "Vellora" as one SVG path of glyph outlines.

The page draws its logo inline, so its first paint waits for no image and no
web font; outlines look the same on every device whatever fonts it has. The
numbers place the word as the logo files under resources/Branding do: 22 px
bold type, starting at x = 42 on the baseline y = 28 of a 160 x 40 box.

    /usr/bin/python3 tools/logo-outline.py [font.ttf]   (needs python3-fonttools)
"""

import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

WORD = "Vellora"
SIZE = 22.0
ORIGIN_X = 42.0
BASELINE = 28.0


def kerning(font):
    """Pair adjustments of the font's plain kern table, in font units."""
    if "kern" not in font:
        return {}
    pairs = {}
    for table in font["kern"].kernTables:
        pairs.update(table.kernTable)
    return pairs


def outline(path):
    font = TTFont(path)
    scale = SIZE / font["head"].unitsPerEm
    glyphs = font.getGlyphSet()
    names = [font.getBestCmap()[ord(ch)] for ch in WORD]
    pairs = kerning(font)
    # Two decimals are a hundredth of a pixel at twice the logo's size: finer
    # only makes the page heavier.
    pen = SVGPathPen(glyphs, ntos=lambda v: f"{v:.2f}".rstrip("0").rstrip("."))
    x = 0.0
    for i, name in enumerate(names):
        # Font units point up; the page's y axis points down.
        moved = TransformPen(pen, (scale, 0, 0, -scale, ORIGIN_X + x * scale, BASELINE))
        glyphs[name].draw(moved)
        x += font["hmtx"][name][0]
        if i + 1 < len(names):
            x += pairs.get((name, names[i + 1]), 0)
    return pen.getCommands()


if __name__ == "__main__":
    print(outline(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))
