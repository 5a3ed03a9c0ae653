#!/usr/bin/python3
"""Writes PNG files of every colour type and bit depth, interlaced or not,
with and without alpha, made by three other programs (PIL, ImageMagick's
convert-im6.q16 and netpbm's pnmtopng), into OUTDIR; and for each NAME.png
NAME.ppm, the pixels PIL decodes from it with alpha composed over black
(c * a / 255, rounded), the reference the reader is compared with.

Usage: make_png_cases.py OUTDIR
"""
import os
import struct
import subprocess
import sys

from PIL import Image

W, H = 29, 19  # odd sizes: Adam7's passes end in part-filled rows and columns


def sample(x, y, c):
    """A 16-bit value per channel with something in its low byte."""
    v = ((x * 37 + y * 11 + c * 101) * 523 + (x ^ y) * 977) % 65536
    return v


def rgb16():
    return [[tuple(sample(x, y, c) for c in range(3)) for x in range(W)] for y in range(H)]


def alpha16(x, y):
    # Fully clear, fully opaque and everything between.
    if x < 3:
        return 0
    if x > W - 4:
        return 65535
    return (x * 2311 + y * 3079) % 65536


def image8(mode):
    px = rgb16()
    im = Image.new("RGBA", (W, H))
    im.putdata([(r >> 8, g >> 8, b >> 8, alpha16(x, y) >> 8)
                for y, row in enumerate(px) for x, (r, g, b) in enumerate(row)])
    if mode == "RGBA":
        return im
    if mode == "LA":
        return im.convert("LA")
    return im.convert(mode)


def write_pnm16(path, gray, alpha=False):
    """A 16-bit PGM or PPM (maxval 65535), or the alpha plane as a PGM."""
    px = rgb16()
    with open(path, "wb") as f:
        f.write(b"P5" if gray or alpha else b"P6")
        f.write(b" %d %d 65535\n" % (W, H))
        for y in range(H):
            for x in range(W):
                if alpha:
                    f.write(struct.pack(">H", alpha16(x, y)))
                elif gray:
                    r, g, b = px[y][x]
                    f.write(struct.pack(">H", (r * 3 + g * 5 + b * 2) // 10))
                else:
                    f.write(struct.pack(">HHH", *px[y][x]))


def run(args, out=None):
    subprocess.run(args, check=True, stdout=out, stderr=subprocess.DEVNULL)


def over_black(im):
    """PIL's pixels as RGB, alpha composed over black; 16-bit gray scaled
    as libpng scales it."""
    if im.mode in ("I", "I;16", "I;16B"):
        vals = [min(max(v, 0), 65535) for v in im.getdata()]
        out = Image.new("L", im.size)
        out.putdata([(v * 255 + 32895) >> 16 for v in vals])
        return out.convert("RGB")
    rgba = im.convert("RGBA")
    out = Image.new("RGB", im.size)
    out.putdata([tuple((c * a + 127) // 255 for c in (r, g, b))
                 for r, g, b, a in rgba.getdata()])
    return out


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    p = lambda name: os.path.join(outdir, name)

    # ---- PIL
    image8("1").save(p("pil_gray1.png"))
    image8("L").save(p("pil_gray8.png"))
    g16 = Image.new("I;16", (W, H))
    g16.putdata([sample(x, y, 1) for y in range(H) for x in range(W)])
    g16.save(p("pil_gray16.png"))
    image8("LA").save(p("pil_gray_alpha8.png"))
    image8("RGB").save(p("pil_rgb8.png"))
    image8("RGBA").save(p("pil_rgba8.png"))
    pal = image8("RGB").quantize(200)
    pal.save(p("pil_palette8.png"))
    image8("RGB").quantize(12).save(p("pil_palette4.png"), bits=4)
    image8("RGB").quantize(2).save(p("pil_palette1.png"), bits=1)
    trns = image8("RGB").quantize(40)
    trns.info["transparency"] = bytes(range(0, 240, 6))
    trns.save(p("pil_palette8_trns.png"), transparency=bytes(range(0, 240, 6)))
    rgb = image8("RGB")
    rgb.save(p("pil_rgb8_trns.png"), transparency=rgb.getpixel((5, 5)))
    gray = image8("L")
    gray.save(p("pil_gray8_trns.png"), transparency=gray.getpixel((7, 3)))

    # ---- ImageMagick, from PIL's 8-bit RGBA and netpbm sources
    image8("RGBA").save(p("src_rgba8.png"))
    write_pnm16(p("src_rgb16.ppm"), gray=False)
    write_pnm16(p("src_gray16.pgm"), gray=True)
    write_pnm16(p("src_alpha16.pgm"), gray=False, alpha=True)
    im = "convert-im6.q16"
    for interlace in ("", "_i"):
        il = ["-interlace", "PNG"] if interlace else ["-interlace", "none"]
        for d in (1, 2, 4, 8, 16):
            run([im, p("src_gray16.pgm")] + il + ["-depth", str(d), "-define", "png:color-type=0",
                 "-define", "png:bit-depth=%d" % d, p("im_gray%d%s.png" % (d, interlace))])
        for d in (8, 16):
            run([im, p("src_rgb16.ppm"), p("src_alpha16.pgm"), "-compose", "copy_opacity",
                 "-composite", "-colorspace", "Gray"] + il +
                ["-depth", str(d), "-define", "png:color-type=4", "-define", "png:bit-depth=%d" % d,
                 p("im_gray_alpha%d%s.png" % (d, interlace))])
        run([im, p("src_rgb16.ppm")] + il + ["-depth", "8", "PNG24:" + p("im_rgb8%s.png" % interlace)])
        run([im, p("src_rgb16.ppm")] + il + ["-depth", "16", "PNG48:" + p("im_rgb16%s.png" % interlace)])
        run([im, p("src_rgba8.png")] + il + ["PNG32:" + p("im_rgba8%s.png" % interlace)])
        run([im, p("src_rgb16.ppm"), p("src_alpha16.pgm"), "-compose", "copy_opacity", "-composite"] +
            il + ["-depth", "16", "PNG64:" + p("im_rgba16%s.png" % interlace)])
        # ImageMagick picks the palette's depth (2 bits for 2 or 4 colours).
        for colors in (2, 13, 120):
            run([im, p("src_rgb16.ppm"), "+dither", "-colors", str(colors)] + il +
                ["-define", "png:color-type=3", p("im_palette_c%d%s.png" % (colors, interlace))])
        run([im, p("src_rgba8.png"), "+dither"] + il + ["PNG8:" + p("im_palette8_trns%s.png" % interlace)])

    # ---- netpbm's pnmtopng
    image8("RGB").save(p("src_rgb8.ppm"))
    image8("L").save(p("src_gray8.pgm"))
    image8("1").save(p("src_bits.pbm"))
    image8("RGBA").getchannel("A").save(p("src_alpha8.pgm"))
    nets = {
        "pnm_rgb8": ["-force", p("src_rgb8.ppm")],
        "pnm_rgb8_i": ["-force", "-interlace", p("src_rgb8.ppm")],
        "pnm_rgb16": ["-force", p("src_rgb16.ppm")],
        "pnm_rgb16_i": ["-force", "-interlace", p("src_rgb16.ppm")],
        "pnm_gray8": ["-force", p("src_gray8.pgm")],
        "pnm_gray16": ["-force", p("src_gray16.pgm")],
        "pnm_gray1": [p("src_bits.pbm")],
        "pnm_rgba8": ["-force", "-alpha=" + p("src_alpha8.pgm"), p("src_rgb8.ppm")],
        "pnm_rgba16_i": ["-force", "-interlace", "-alpha=" + p("src_alpha16.pgm"), p("src_rgb16.ppm")],
        "pnm_rgb8_trns": ["-force", "-transparent=rgb:%02x/%02x/%02x" % image8("RGB").getpixel((5, 5)),
                          p("src_rgb8.ppm")],
    }
    for name, args in nets.items():
        with open(p(name + ".png"), "wb") as f:
            run(["pnmtopng"] + args, out=f)

    # ---- the references
    for name in sorted(os.listdir(outdir)):
        if name.endswith(".png") and not name.startswith("src_"):
            over_black(Image.open(p(name))).save(p(name[:-4] + ".ppm"))


if __name__ == "__main__":
    main(sys.argv[1])
