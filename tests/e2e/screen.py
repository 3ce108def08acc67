"""Screenshots of the X display for the end-to-end tests: `xwd` captures the screen, the
XWD data is read here, and crops are written as PNG files, with the standard library only."""

import struct
import subprocess
import zlib
from dataclasses import dataclass
from typing import Tuple

Rgb = Tuple[int, int, int]


@dataclass
class Image:
    width: int
    height: int
    rgb: bytes  # width * height * 3 bytes, row by row

    def pixel(self, x: int, y: int) -> Rgb:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside a {self.width} x {self.height} image")
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def crop(self, x: int, y: int, w: int, h: int) -> "Image":
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        rows = [self.rgb[(r * self.width + x0) * 3:(r * self.width + x1) * 3] for r in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def save_png(self, path: str) -> None:
        raw = b"".join(b"\x00" + self.rgb[r * self.width * 3:(r + 1) * self.width * 3]
                       for r in range(self.height))

        def chunk(kind: bytes, body: bytes) -> bytes:
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def parse_xwd(data: bytes) -> Image:
    fields = struct.unpack_from(">25I", data, 0)
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _bitmap_unit, _bit_order, _bitmap_pad, bits_per_pixel, bytes_per_line, _visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _colormap_entries, ncolors) = fields[:20]

    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported XWD image: format {pixmap_format}, {bits_per_pixel} bits per pixel "
                         "(run the X server with a 24-bit screen)")

    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]

    def byte_index(mask: int) -> int:
        shift = {0xFF: 0, 0xFF00: 1, 0xFF0000: 2, 0xFF000000: 3}[mask]
        return shift if byte_order == 0 else step - 1 - shift

    r_i, g_i, b_i = byte_index(red_mask), byte_index(green_mask), byte_index(blue_mask)
    rgb = bytearray(width * height * 3)

    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        out = y * width * 3
        rgb[out + 0:out + width * 3:3] = row[r_i::step]
        rgb[out + 1:out + width * 3:3] = row[g_i::step]
        rgb[out + 2:out + width * 3:3] = row[b_i::step]

    return Image(width, height, bytes(rgb))


def capture(display_env=None) -> Image:
    """The whole screen of the current X display."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True,
                          env=display_env, timeout=30).stdout
    return parse_xwd(data)


def colour_distance(a: Rgb, b: Rgb) -> int:
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2]))


def regions_differ(a: Image, b: Image, threshold: int = 24) -> int:
    """How many pixels of two equally sized images differ by more than a threshold in a channel."""
    if (a.width, a.height) != (b.width, b.height):
        raise ValueError("regions of different sizes")
    count = 0
    for i in range(0, len(a.rgb), 3):
        if (abs(a.rgb[i] - b.rgb[i]) > threshold or abs(a.rgb[i + 1] - b.rgb[i + 1]) > threshold
                or abs(a.rgb[i + 2] - b.rgb[i + 2]) > threshold):
            count += 1
    return count
