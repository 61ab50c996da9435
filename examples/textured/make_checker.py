#!/usr/bin/env python3
"""Writes checker.png, the 64 x 64 RGB texture the textured and material examples use."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    size = 64
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type: none
        for x in range(size):
            light = ((x // 8) + (y // 8)) % 2 == 0
            row += bytes((235, 225, 200) if light else (70, 60, 90))
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(__file__.rsplit("/", 1)[0] + "/checker.png", "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
