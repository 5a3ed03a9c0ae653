#!/usr/bin/python3
"""Writes BMP files of the kinds Windows and today's programs write into
OUTDIR: 16-bit (5-5-5, 5-6-5, with alpha), 32-bit (with and without alpha,
with the usual and unusual masks), in the 40-byte header with masks after
it, BI_ALPHABITFIELDS and the V5 header, and top-down files; made by
ImageMagick (convert-im6.q16), PIL, and here from a picture PIL makes. For
each NAME.bmp, NAME.ppm is the picture its pixels say, alpha composed over
black (c * a / 255, rounded): ImageMagick's decoding for its own files,
else this script's from the values it stored.

Usage: make_bmp_variant_cases.py OUTDIR [WIDTH HEIGHT]   (default 37 x 23)
"""
import os
import struct
import subprocess
import sys

from PIL import Image

W, H = 37, 23


def source():
    im = Image.new("RGBA", (W, H))
    im.putdata([((x * 29 + y * 7) % 256, (y * 11 + x * x) % 256, (x * y * 3 + 40) % 256,
                 0 if x < 2 else 255 if x > W - 3 else (x * 13 + y * 17) % 256)
                for y in range(H) for x in range(W)])
    return im


def over_black(pixels):
    return [tuple((c * a + 127) // 255 for c in (r, g, b)) for r, g, b, a in pixels]


def save_ppm(path, rgb):
    out = Image.new("RGB", (W, H))
    out.putdata(rgb)
    out.save(path)


def field(value, mask):
    """The value's field under mask, scaled to 8 bits (rounded)."""
    if mask == 0:
        return None
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return (((value & mask) >> shift) * 255 + top // 2) // top


def pack(c8, mask):
    """An 8-bit channel into the field of mask (rounded)."""
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((c8 * top + 127) // 255) << shift


def masked_file(path, bits, masks, compression, header_size, pixels, top_down=False):
    """A 16- or 32-bit BMP of the pixels (RGBA) under masks (red, green,
    blue, alpha); returns the pixels the file holds, composed."""
    row_bytes = (W * bits + 31) // 32 * 4
    rows = []
    held = []
    for y in range(H):
        row = b""
        for x in range(W):
            r, g, b, a = pixels[y * W + x]
            v = pack(r, masks[0]) | pack(g, masks[1]) | pack(b, masks[2]) | pack(a, masks[3])
            row += struct.pack("<H" if bits == 16 else "<I", v)
            alpha = field(v, masks[3])
            held.append((field(v, masks[0]), field(v, masks[1]), field(v, masks[2]),
                         255 if alpha is None else alpha))
        rows.append(row + b"\0" * (row_bytes - len(row)))
    stored = rows if top_down else rows[::-1]
    info = struct.pack("<IiiHHIIiiII", header_size, W, -H if top_down else H, 1, bits, compression,
                       row_bytes * H, 2835, 2835, 0, 0)
    extra = b""
    mask_words = 4 if header_size >= 56 or compression == 6 else 3
    if compression in (3, 6):
        extra = struct.pack("<" + "I" * mask_words, *masks[:mask_words])
    if header_size == 40:
        info += extra
    else:
        info += extra
        if header_size >= 108:
            info += b"BGRs"
        info += b"\0" * (header_size - len(info))
    offset = 14 + len(info)
    data = b"".join(stored)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data)
    return over_black(held)


def raw32_file(path, pixels, fourth):
    """A 32-bit BI_RGB file, the fourth bytes `fourth(a)`; composed as
    alpha when any is not 0, else opaque."""
    rows = []
    fours = [fourth(p[3]) for p in pixels]
    alpha = any(fours)
    held = []
    for y in range(H):
        row = b""
        for x in range(W):
            r, g, b, a = pixels[y * W + x]
            row += bytes((b, g, r, fours[y * W + x]))
            held.append((r, g, b, fours[y * W + x] if alpha else 255))
        rows.append(row)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 32, 0, 4 * W * H, 0, 0, 0, 0)
    data = b"".join(rows[::-1])
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + info + data)
    return over_black(held)


def top_down_copy(src_path, dst_path):
    """The file with its rows in the other order and its height negated."""
    data = bytearray(open(src_path, "rb").read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    row_bytes = (width * bits + 31) // 32 * 4
    rows = [data[offset + i * row_bytes: offset + (i + 1) * row_bytes] for i in range(height)]
    data[offset: offset + height * row_bytes] = b"".join(rows[::-1])
    struct.pack_into("<i", data, 22, -height)
    open(dst_path, "wb").write(bytes(data))


def magick_reference(bmp, ppm):
    raw = subprocess.run(["convert-im6.q16", bmp, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    save_ppm(ppm, over_black([tuple(raw[4 * i: 4 * i + 4]) for i in range(W * H)]))


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    p = lambda name: os.path.join(outdir, name)
    src = source()
    px = list(src.getdata())
    src.save(p("src_rgba.png"))
    src.convert("RGB").save(p("src_rgb.png"))

    # ImageMagick: bit-field 16-bit files in the V5 header, 32-bit with alpha.
    im = "convert-im6.q16"
    for name, args in {"im_565": [p("src_rgb.png"), "-define", "bmp:subtype=RGB565"],
                       "im_555": [p("src_rgb.png"), "-define", "bmp:subtype=RGB555"],
                       "im_32_alpha": [p("src_rgba.png")],
                       "im_24": [p("src_rgb.png"), "-type", "TrueColor"],
                       "im_8": [p("src_rgb.png"), "-colors", "40", "-type", "Palette", "-compress", "None"]}.items():
        subprocess.run([im] + args + ["BMP:" + p(name + ".bmp") if name not in ("im_24", "im_8")
                                      else "BMP3:" + p(name + ".bmp")], check=True)
        magick_reference(p(name + ".bmp"), p(name + ".ppm"))
    # PIL writes RGBA as 32-bit BI_RGB with the alpha in the fourth byte.
    src.save(p("pil_32_alpha.bmp"))
    save_ppm(p("pil_32_alpha.ppm"), over_black(px))
    opaque = src.copy()
    opaque.putalpha(255)
    opaque.save(p("pil_32.bmp"))
    save_ppm(p("pil_32.ppm"), over_black(list(opaque.getdata())))

    # Made here: every header and mask layout.
    made = {
        "raw16_555": (16, (0x7C00, 0x03E0, 0x001F, 0), 0, 40),
        "bf16_565": (16, (0xF800, 0x07E0, 0x001F, 0), 3, 40),
        "abf16_1555": (16, (0x7C00, 0x03E0, 0x001F, 0x8000), 6, 40),
        "bf16_4444_v5": (16, (0x0F00, 0x00F0, 0x000F, 0xF000), 3, 124),
        "bf16_565_v3": (16, (0xF800, 0x07E0, 0x001F, 0), 3, 56),
        "bf32_xrgb": (32, (0xFF0000, 0xFF00, 0xFF, 0), 3, 40),
        "bf32_argb_v4": (32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), 3, 108),
        "bf32_rgba_v5": (32, (0xFF000000, 0xFF0000, 0xFF00, 0xFF), 3, 124),
        "bf32_1010102_v5": (32, (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), 3, 124),
    }
    for name, (bits, masks, compression, header) in made.items():
        save_ppm(p(name + ".ppm"), masked_file(p(name + ".bmp"), bits, masks, compression, header, px))
    save_ppm(p("raw32_unused.ppm"), raw32_file(p("raw32_unused.bmp"), px, lambda a: 0))
    save_ppm(p("raw32_alpha.ppm"), raw32_file(p("raw32_alpha.bmp"), px, lambda a: a))
    save_ppm(p("td_565.ppm"), masked_file(p("td_565.bmp"), 16, (0xF800, 0x07E0, 0x001F, 0), 3, 40, px,
                                          top_down=True))

    # Top-down copies of the others' files: the same pixels.
    for name in ("im_24", "im_8", "im_32_alpha", "pil_32_alpha"):
        top_down_copy(p(name + ".bmp"), p("td_" + name + ".bmp"))
        with open(p(name + ".ppm"), "rb") as f, open(p("td_" + name + ".ppm"), "wb") as g:
            g.write(f.read())


if __name__ == "__main__":
    if len(sys.argv) == 4:
        W, H = int(sys.argv[2]), int(sys.argv[3])
    main(sys.argv[1])
