"""Reads a PNG file with an independent decoder (pypng) and prints, as one
JSON line, its size and the straight RGBA of the pixels asked for:
    png_probe.py FILE X,Y [X,Y ...]
"""
import json
import sys

import png


def main():
    width, height, rows, _ = png.Reader(filename=sys.argv[1]).asRGBA8()
    rows = [list(row) for row in rows]
    pixels = []
    for spec in sys.argv[2:]:
        x, y = (int(v) for v in spec.split(","))
        pixels.append(rows[y][4 * x:4 * x + 4])
    print(json.dumps({"width": width, "height": height, "pixels": pixels}))


if __name__ == "__main__":
    main()
