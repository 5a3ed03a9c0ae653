#!/usr/bin/env python3
# Writes tiny files whose headers claim far more memory or work than they
# hold, into the folder given: TIFF tiles far larger than the picture, a
# progressive JPEG frame of 16384 x 16384 with empty scans (three components
# and one), a JPEG of 5000 empty scans, and huge BMP, GIF, PCX and Targa
# headers.
import struct
import sys

out = sys.argv[1]

def tiff(tile_width, tile_length):
    entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (277, 3, 1, 1), (322, 4, 1, tile_width), (323, 4, 1, tile_length), (324, 4, 1, 8),
               (325, 4, 1, 4096)]
    b = b'II*\0' + struct.pack('<IH', 8, len(entries))
    for e in entries:
        b += struct.pack('<HHII', *e)
    return b + struct.pack('<I', 0)

def marker(code, body):
    return b'\xff' + bytes([code]) + struct.pack('>H', len(body) + 2) + body

def jpeg(width, height, components, scans):
    b = b'\xff\xd8' + marker(0xDB, b'\0' + b'\1' * 64)
    sof = b'\x08' + struct.pack('>HHB', height, width, components)
    for c in range(components):
        sof += bytes([c + 1, 0x22 if c == 0 and components == 3 else 0x11, 0])
    b += marker(0xC2, sof) + marker(0xC4, b'\x00\x01' + b'\0' * 15 + b'\0')
    sos = bytes([components]) + b''.join(bytes([c + 1, 0]) for c in range(components)) + b'\0\0\0'
    return b + marker(0xDA, sos) * scans + b'\xff\xd9'

def bmp():
    info = struct.pack('<IiiHHIIiiII', 40, 1 << 20, 1 << 20, 1, 24, 0, 0, 0, 0, 0, 0)
    return b'BM' + struct.pack('<IHHI', 66, 0, 0, 54) + info + bytes(12)

def gif():
    return (b'GIF89a' + struct.pack('<HHBBB', 65535, 65535, 0, 0, 0) + b',' +
            struct.pack('<HHHHB', 0, 0, 65535, 65535, 0) + b'\x08\x02\x4c\x01\x00;')

def pcx():
    h = bytearray(128)
    h[0:4] = b'\x0a\x05\x01\x08'
    h[8:12] = b'\xff\xff\xff\xff'
    h[65] = 1
    h[66:68] = b'\xff\xff'
    return bytes(h) + b'\xc1\x00'

def targa():
    return bytes([0, 0, 2] + [0] * 9) + struct.pack('<HHBB', 65535, 65535, 24, 0x20) + b'\1\2\3'

files = {
    'tiff_tile_65536.tif': tiff(65536, 65536),
    'tiff_tile_2e28.tif': tiff(1 << 28, 16),
    'jpeg_progressive_16384.jpg': jpeg(16384, 16384, 3, 10),
    'jpeg_progressive_gray_16384.jpg': jpeg(16384, 16384, 1, 10),
    'jpeg_5000_scans.jpg': jpeg(2048, 2048, 1, 5000),
    'bmp_2e20.bmp': bmp(),
    'gif_65535.gif': gif(),
    'pcx_65536.pcx': pcx(),
    'targa_65535.tga': targa(),
}
for name, data in files.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
