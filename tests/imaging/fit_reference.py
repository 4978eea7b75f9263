#!/usr/bin/env python3
"""The independent reference of a fit: PIL's Lanczos resampling of a frame.

    fit_reference.py SOURCE.rgb WIDTH HEIGHT X0 Y0 X1 Y1 OUT_WIDTH OUT_HEIGHT OUT.rgb

SOURCE.rgb and OUT.rgb hold plain 8-bit red, green, blue rows."""
import sys

from PIL import Image


def main(argv):
    source, width, height = argv[1], int(argv[2]), int(argv[3])
    box = tuple(float(v) for v in argv[4:8])
    out_size = (int(argv[8]), int(argv[9]))
    with open(source, "rb") as f:
        picture = Image.frombytes("RGB", (width, height), f.read())
    fitted = picture.resize(out_size, Image.Resampling.LANCZOS, box=box)
    with open(argv[10], "wb") as f:
        f.write(fitted.tobytes())


if __name__ == "__main__":
    main(sys.argv)
