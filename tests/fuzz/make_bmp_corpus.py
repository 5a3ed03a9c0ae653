#!/usr/bin/env python3
"""Writes the BMP seed corpus (tests/fuzz/corpus/bmp/): small valid files of
every header size, bit count and compression the reader handles."""
import os
import struct
import sys

out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "bmp")
os.makedirs(out_dir, exist_ok=True)


def palette(n, entry):
    table = b""
    for i in range(n):
        bgr = bytes(((i * 53) & 255, (i * 97) & 255, (255 - i * 31) & 255))
        table += bgr + (b"\0" if entry == 4 else b"")
    return table


def rows_uncompressed(w, h, bits):
    stride = (bits * w + 31) // 32 * 4
    data = b""
    for y in range(h):
        row = bytearray(stride)
        for x in range(w):
            v = (x * 3 + y * 5) & 255
            if bits == 1:
                row[x // 8] |= (v & 1) << (7 - x % 8)
            elif bits == 4:
                row[x // 2] |= (v & 15) << (0 if x % 2 else 4)
            elif bits == 8:
                row[x] = v
            else:
                row[3 * x:3 * x + 3] = bytes((v, 255 - v, (v * 7) & 255))
        data += bytes(row)
    return data


def bmp(w, h, bits, data, header=40, compression=0, colors=None, magic=b"BM"):
    n = (colors if colors else 1 << bits) if bits <= 8 else 0
    entry = 3 if header == 12 else 4
    table = palette(n, entry)
    if header == 12:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        info = struct.pack("<IIIHHIIIIII", header, w, h, 1, bits, compression, len(data),
                           2835, 2835, colors or 0, 0)
        info += bytes(header - len(info))
    offset = 14 + len(info) + len(table)
    return magic + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def write(name, content):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(content)


write("win24.bmp", bmp(7, 5, 24, rows_uncompressed(7, 5, 24)))
write("win8.bmp", bmp(9, 4, 8, rows_uncompressed(9, 4, 8), colors=32))
write("win4.bmp", bmp(11, 4, 4, rows_uncompressed(11, 4, 4)))
write("win1.bmp", bmp(13, 3, 1, rows_uncompressed(13, 3, 1)))
write("os2v1_4.bmp", bmp(6, 4, 4, rows_uncompressed(6, 4, 4), header=12))
write("os2v1_24.bmp", bmp(5, 3, 24, rows_uncompressed(5, 3, 24), header=12))
write("os2v2_8.bmp", bmp(8, 3, 8, rows_uncompressed(8, 3, 8), header=64, colors=16))

# RLE8: a run, an absolute run of 3 with its pad byte, end of line, a delta, end of bitmap.
rle8 = bytes([4, 1, 0, 3, 5, 6, 7, 0, 0, 0, 0, 2, 2, 1, 0, 2, 9, 0, 1])
write("rle8.bmp", bmp(8, 4, 8, rle8, compression=1, colors=16))
# RLE4: a run, an absolute run of 5 pixels (3 bytes + pad), end of line, end of bitmap.
rle4 = bytes([6, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 3, 0xAB, 0, 1])
write("rle4.bmp", bmp(8, 3, 4, rle4, compression=2))
# RLE24 (OS/2 2.0): a run, an absolute run of 3 pixels with pad, a delta, end of bitmap.
rle24 = bytes([3, 10, 20, 30, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
               0, 2, 1, 1, 2, 40, 50, 60, 0, 1])
write("rle24.bmp", bmp(5, 4, 24, rle24, header=64, compression=4))

# OS/2 bitmap array: a 14-byte array header, then the first bitmap (offsets
# inside it count from the start of the file).
inner = bmp(4, 2, 4, rows_uncompressed(4, 2, 4), header=12)
inner = inner[:10] + struct.pack("<I", struct.unpack("<I", inner[10:14])[0] + 14) + inner[14:]
array = b"BA" + struct.pack("<IIHH", 14 + len(inner), 0, 0, 0) + inner
write("array.bmp", array)

# Shorter than the header promises: the missing rows stay black.
write("truncated24.bmp", bmp(6, 6, 24, rows_uncompressed(6, 6, 24))[:100])
