"""Renders a tmux capture (capture-pane -p -e) as a PNG, in a monospaced font."""

import re
import sys

from PIL import Image, ImageDraw, ImageFont

BASE = [(0, 0, 0), (205, 49, 49), (13, 188, 121), (229, 229, 16), (36, 114, 200), (188, 63, 188),
        (17, 168, 205), (229, 229, 229), (102, 102, 102), (241, 76, 76), (35, 209, 139), (245, 245, 67),
        (59, 142, 234), (214, 112, 214), (41, 184, 219), (255, 255, 255)]
FOREGROUND, BACKGROUND = (229, 229, 229), (24, 24, 24)


def color256(n):
    if n < 16:
        return BASE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    level = 8 + (n - 232) * 10
    return (level, level, level)


def cells(line):
    """(character, foreground, background, bold) for each cell of one captured line."""
    fg, bg, bold, reverse = None, None, False, False
    out = []
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = [int(c) if c else 0 for c in part[2:-1].split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg, bold, reverse = None, None, False, False
                elif c == 1:
                    bold = True
                elif c == 22:
                    bold = False
                elif c == 7:
                    reverse = True
                elif c == 27:
                    reverse = False
                elif 30 <= c <= 37:
                    fg = BASE[c - 30]
                elif 90 <= c <= 97:
                    fg = BASE[c - 90 + 8]
                elif 40 <= c <= 47:
                    bg = BASE[c - 40]
                elif 100 <= c <= 107:
                    bg = BASE[c - 100 + 8]
                elif c == 39:
                    fg = None
                elif c == 49:
                    bg = None
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    value = color256(codes[i + 2])
                    fg, bg = (value, bg) if c == 38 else (fg, value)
                    i += 2
                elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                    value = tuple(codes[i + 2:i + 5])
                    fg, bg = (value, bg) if c == 38 else (fg, value)
                    i += 4
                i += 1
            continue
        for ch in part:
            f, b = fg or FOREGROUND, bg or BACKGROUND
            out.append((ch, b if reverse else f, f if reverse else b, bold))
    return out


def main(capture, png):
    lines = open(capture, encoding="utf-8", errors="replace").read().rstrip("\n").split("\n")
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16)
    bold_font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 16)
    width, height = 10, 20
    columns = max(len(cells(line)) for line in lines)
    image = Image.new("RGB", (columns * width + 16, len(lines) * height + 16), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for row, line in enumerate(lines):
        for column, (ch, fg, bg, bold) in enumerate(cells(line)):
            x, y = 8 + column * width, 8 + row * height
            draw.rectangle([x, y, x + width - 1, y + height - 1], fill=bg)
            if ch != " ":
                draw.text((x, y + 1), ch, fill=fg, font=bold_font if bold else font)
    image.save(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
