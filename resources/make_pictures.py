#!/usr/bin/env python3
"""Draws Korvelin's pictures: the program's icon in several sizes, the about window's icon and
its animation. Run by hand after changing a picture; the build uses the committed files.

    python3 resources/make_pictures.py

Needs nothing beyond Python's standard library.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- drawing ------------------------------------------------------------------------------

SAMPLES = 4  # per axis, for smooth edges


def rounded_box(x0, y0, x1, y1, radius):
    def inside(x, y):
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def render(size, layers):
    """layers: (shape in unit coordinates, (r, g, b, a)), bottom first. Returns RGBA rows."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for colour_shape, colour in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) / size
                        y = (py + (sy + 0.5) / SAMPLES) / size
                        hits += colour_shape(x, y)
                cover = hits / SAMPLES ** 2 * colour[3] / 255
                if cover == 0:
                    continue
                # "over" compositing
                out_a = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out_a
                g = (colour[1] * cover + g * a * (1 - cover)) / out_a
                b = (colour[2] * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row.append((round(r), round(g), round(b), round(a * 255)))
        rows.append(row)
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


# ---- the program's icon: a sheet with rules on blue --------------------------------------

BLUE = (33, 92, 160, 255)
WHITE = (255, 255, 255, 255)
RULE_COLOURS = [(214, 69, 65, 255), (60, 160, 90, 255), (240, 170, 30, 255)]


def program_icon(size):
    layers = [(rounded_box(0.03, 0.03, 0.97, 0.97, 0.18), BLUE),
              (box(0.22, 0.14, 0.78, 0.86), WHITE)]
    for i, colour in enumerate(RULE_COLOURS):
        top = 0.24 + i * 0.2
        layers.append((box(0.30, top, 0.70 - 0.1 * (i % 2), top + 0.09), colour))
    return render(size, layers)


# ---- the about window's icon: an "i" in a circle -----------------------------------------

def about_icon(size):
    return render(size, [(disc(0.5, 0.5, 0.47), BLUE),
                         (disc(0.5, 0.28, 0.08), WHITE),
                         (box(0.43, 0.42, 0.57, 0.78), WHITE)])


# ---- the animation: four dots, one lit in turn --------------------------------------------

ANIMATION_SIZE = 48
TRANSPARENT = 0  # palette index of the transparent colour
FRAME_DELAY = 5  # hundredths of a second: each frame shows for 50 ms


def animation_frames():
    """Four frames of palette indices: 0 transparent, 1 dim dot, 2 lit dot."""
    frames = []
    centres = [(0.5 + 0.3 * math.cos(a), 0.5 + 0.3 * math.sin(a))
               for a in (-math.pi / 2, 0, math.pi / 2, math.pi)]
    for lit in range(4):
        frame = []
        for py in range(ANIMATION_SIZE):
            row = []
            for px in range(ANIMATION_SIZE):
                x, y = (px + 0.5) / ANIMATION_SIZE, (py + 0.5) / ANIMATION_SIZE
                index = TRANSPARENT
                for i, (cx, cy) in enumerate(centres):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= 0.14 ** 2:
                        index = 2 if i == lit else 1
                row.append(index)
            frame.append(row)
        frames.append(frame)
    return frames


def lzw(indices, min_code_size=8):
    """GIF's variable-length LZW, packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    bits, width = 0, min_code_size + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    out = bytearray()
    buffer = 0

    def emit(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += width
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8

    emit(clear)
    prefix = b""
    for index in indices:
        candidate = prefix + bytes([index])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code, width = end + 1, min_code_size + 1
        prefix = bytes([index])
    if prefix:
        emit(table[prefix])
    emit(end)
    if bits:
        out.append(buffer & 0xFF)
    return bytes(out)


def write_gif(path, frames):
    palette = [(212, 208, 200), (150, 170, 200), (33, 92, 160)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a")
    # Logical screen: global colour table of 256 entries (size field 7).
    out += struct.pack("<HHBBB", ANIMATION_SIZE, ANIMATION_SIZE, 0xF7, TRANSPARENT, 0)
    out += bytes(c for colour in palette for c in colour)
    # A repeat count of 0: the animation loops for ever.
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for frame in frames:
        # Graphic control: restore to background after the frame, transparent index, and the
        # frame held for FRAME_DELAY.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", FRAME_DELAY)
        out += bytes([TRANSPARENT, 0])
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, ANIMATION_SIZE, ANIMATION_SIZE, 0)
        data = lzw([index for row in frame for index in row])
        out += b"\x08"
        for start in range(0, len(data), 255):
            block = data[start:start + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as file:
        file.write(out)


def main():
    for size in (16, 32, 48, 64, 128, 256):
        write_png(os.path.join(HERE, f"korvelin-{size}.png"), program_icon(size))
    write_png(os.path.join(HERE, "about-32.png"), about_icon(32))
    write_gif(os.path.join(HERE, "animation.gif"), animation_frames())


if __name__ == "__main__":
    main()
