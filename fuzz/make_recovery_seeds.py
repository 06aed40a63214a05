#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_recovery: a few recovery copies put together after the
layout described in book/recoverycodec.cpp, independently of the program's own writer."""

import struct
import sys
import zlib
from pathlib import Path

MAGIC = b"TBKOPIE\n"
END = b"\nTBENDE\n"
LEFT, RIGHT, CENTRE = 0, 1, 2


def string(text):
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def copy(paragraphs, path="", modified=0, position=0, time=None, generation=1, version=2):
    """paragraphs: [(alignment, [(text, face or None, colour or None), ...]), ...]"""
    formats, runs, text, table = [], [], [], b""
    body_paragraphs = b""
    for alignment, pieces in paragraphs:
        length = 0
        count = 0
        for piece, face, colour in pieces:
            # A piece without text is an empty paragraph's own format.
            key = (face, colour)
            if key not in formats:
                formats.append(key)
            index = formats.index(key)
            units = len(piece.encode("utf-16-le")) // 2
            if count and runs[-1][1] == index:
                runs[-1][0] += units
            else:
                runs.append([units, index])
                count += 1
            length += units
            text.append(piece)
        body_paragraphs += struct.pack("<BII", alignment, length, count)
    for face, colour in formats:
        flags = (1 if face is not None else 0) | (2 if colour is not None else 0)
        table += struct.pack("<B", flags)
        if face is not None:
            table += string(face)
        if colour is not None:
            table += struct.pack("<I", colour)
    body = struct.pack("<BiiiqBqQ", modified, 0, position, 0, -1 if time is None else 1234,
                       0 if time is None else 1, time or 0, generation) + string(path)
    body += struct.pack("<I", len(formats)) + table
    body += struct.pack("<I", len(paragraphs)) + body_paragraphs
    body += struct.pack("<I", len(runs)) + b"".join(struct.pack("<II", *run) for run in runs)
    body += string("".join(text))
    total = 24 + len(body) + 12
    header = MAGIC + struct.pack("<IQ", version, total)
    header += struct.pack("<I", zlib.crc32(header))
    data = header + body
    return data + struct.pack("<I", zlib.crc32(data)) + END


def main(folder):
    red, blue = 0xFFFF0000, 0xFF0000FF
    seeds = {
        "empty": copy([(LEFT, [])]),
        "formats": copy([(CENTRE, [("Ab", "Daedric", None), ("\tc", None, red)]), (LEFT, []),
                         (RIGHT, [("d", "Daedric", None)])],
                        path="/home/autor/Bücher/Turm.txt", modified=1, position=6, time=1765800000123),
        "tags_unicode": copy([(LEFT, [('<DIV ALIGN="CENTER"><FONT FACE="3">', None, None)]),
                              (RIGHT, [("שלום ", "Tahoma", blue), ("e\u0301 \U0001F600", "", 0x80123456)]),
                              (CENTRE, [("<BR>", "Courier New", None)]), (LEFT, [])]),
    }
    seeds["cut"] = seeds["formats"][:len(seeds["formats"]) // 2]
    seeds["newer"] = copy([(LEFT, [])], version=3)
    seeds["version1"] = copy([(CENTRE, [("Ab", "Daedric", None)]), (LEFT, [])], version=1)
    seeds["empty_own_format"] = copy([(LEFT, [("Rot", None, red)]), (LEFT, [("", None, red)]), (RIGHT, [("", "Daedric", None)])])
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "corpus" / "fuzz_recovery")
