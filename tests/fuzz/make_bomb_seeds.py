#!/usr/bin/env python3
# Writes the seeds of headers that claim more than a file holds (run from
# this folder): a 16 x 16 TIFF whose one tile claims 65536 x 65536 pixels,
# and a 64 x 64 progressive JPEG of 300 scans that hold no data.
import struct

def tiff_tile_bomb():
    entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (277, 3, 1, 1), (322, 4, 1, 65536), (323, 4, 1, 65536), (324, 4, 1, 8),
               (325, 4, 1, 4096)]
    b = b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        b += struct.pack('<HHII', tag, kind, count, value)
    return b + struct.pack('<I', 0)

def marker(code, body):
    return b'\xff' + bytes([code]) + struct.pack('>H', len(body) + 2) + body

def jpeg_many_scans(width, height, scans):
    b = b'\xff\xd8' + marker(0xDB, b'\0' + b'\1' * 64)
    b += marker(0xC2, b'\x08' + struct.pack('>HH', height, width) + b'\x01\x01\x11\x00')
    b += marker(0xC4, b'\x00\x01' + b'\0' * 15 + b'\0')
    for _ in range(scans):
        b += marker(0xDA, b'\x01\x01\x00\x00\x00\x00')
    return b + b'\xff\xd9'

open('corpus/tiff/tile_bomb.tif', 'wb').write(tiff_tile_bomb())
open('corpus/jpeg/many_scans.jpg', 'wb').write(jpeg_many_scans(64, 64, 300))
