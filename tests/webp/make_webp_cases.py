#!/usr/bin/python3
"""Writes WebP files, lossy and lossless, with and without alpha, and an
animation, made by cwebp, img2webp and PIL, into OUTDIR; and for each
NAME.webp NAME.ppm, the pixels dwebp decodes from it (PIL the first frame
of the animation) with alpha composed over black (c * a / 255, rounded).

Usage: make_webp_cases.py OUTDIR
"""
import os
import subprocess
import sys

from PIL import Image


def image(width, height, alpha):
    im = Image.new("RGBA", (width, height))
    im.putdata([((x * 37 + y * 11) % 256, (y * 23 + (x ^ y)) % 256, (x * y + 90) % 256,
                 0 if x < 3 else 255 if x > width - 4 else (x * 9 + y * 13) % 256 if alpha else 255)
                for y in range(height) for x in range(width)])
    return im if alpha else im.convert("RGB")


def over_black(im):
    rgba = im.convert("RGBA")
    out = Image.new("RGB", im.size)
    out.putdata([tuple((c * a + 127) // 255 for c in (r, g, b)) for r, g, b, a in rgba.getdata()])
    return out


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    p = lambda name: os.path.join(outdir, name)
    image(29, 19, False).save(p("src_rgb.png"))
    image(29, 19, True).save(p("src_rgba.png"))
    image(64, 160, False).save(p("src_tall.png"))
    smooth = Image.new("RGB", (64, 48))
    smooth.putdata([(x * 4, y * 5, 128 + x - y) for y in range(48) for x in range(64)])
    smooth.save(p("src_smooth.png"))
    run(["cwebp", "-quiet", "-q", "80", p("src_rgb.png"), "-o", p("cwebp_lossy.webp")])
    run(["cwebp", "-quiet", "-lossless", p("src_rgb.png"), "-o", p("cwebp_lossless.webp")])
    run(["cwebp", "-quiet", "-q", "80", p("src_rgba.png"), "-o", p("cwebp_lossy_alpha.webp")])
    run(["cwebp", "-quiet", "-lossless", "-exact", p("src_rgba.png"), "-o", p("cwebp_lossless_alpha.webp")])
    run(["cwebp", "-quiet", "-q", "80", p("src_tall.png"), "-o", p("cwebp_tall.webp")])
    run(["cwebp", "-quiet", "-lossless", p("src_tall.png"), "-o", p("cwebp_tall_lossless.webp")])
    run(["cwebp", "-quiet", "-lossless", p("src_smooth.png"), "-o", p("cwebp_smooth_lossless.webp")])
    image(29, 19, False).save(p("pil_lossy.webp"), quality=70)
    image(29, 19, False).save(p("pil_lossless.webp"), lossless=True)
    image(29, 19, True).save(p("pil_lossless_alpha.webp"), lossless=True, exact=True)
    first = image(29, 19, True)
    second = first.rotate(180)
    first.save(p("pil_animated.webp"), save_all=True, append_images=[second], duration=100,
               lossless=True, exact=True)
    for name in sorted(os.listdir(outdir)):
        if not name.endswith(".webp"):
            continue
        base = p(name[:-5])
        if "animated" in name:
            ref = Image.open(p(name))
            ref.seek(0)
        else:
            run(["dwebp", "-quiet", p(name), "-tiff", "-o", base + ".tiff"])
            ref = Image.open(base + ".tiff")
        over_black(ref).save(base + ".ppm")


if __name__ == "__main__":
    main(sys.argv[1])
