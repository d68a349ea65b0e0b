#!/usr/bin/python3
"""Writes the seeds of ImageFileFuzzer into fuzz/corpus (run by hand; the
files are committed): small pictures of every kind the reader decodes
(PNG colour types, bit depths, interlacing; baseline, progressive and grey
JPEG) and damaged ones (cut inside the data, a marker inside the scan).
"""
import io
import os
import sys

from PIL import Image

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "ImageFileFuzzer")
os.makedirs(folder, exist_ok=True)


def picture(mode, size=(24, 16)):
    image = Image.new("RGBA", size)
    image.putdata([(x * 10 % 256, y * 15 % 256, (x * y) % 256, 255 if x % 3 else 128)
                   for y in range(size[1]) for x in range(size[0])])
    return image.convert(mode)


def save(name, image, **options):
    buffer = io.BytesIO()
    image.save(buffer, **options)
    data = buffer.getvalue()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return data


save("rgba-interlaced.png", picture("RGBA"), format="PNG", interlace=1)
save("palette.png", picture("P"), format="PNG", transparency=3)
save("grey-alpha.png", picture("LA"), format="PNG")
save("one-bit.png", picture("1"), format="PNG")
save("grey-16.png", picture("L").convert("I;16"), format="PNG")
progressive = save("progressive.jpg", picture("RGB", (40, 24)), format="JPEG", progressive=True, quality=80)
save("grey.jpg", picture("L"), format="JPEG", quality=80)
with open(os.path.join(folder, "progressive-cut.jpg"), "wb") as f:
    f.write(progressive[: len(progressive) * 2 // 3])
marked = bytearray(progressive)
marked[len(marked) * 3 // 4: len(marked) * 3 // 4 + 2] = b"\xff\xd9"
with open(os.path.join(folder, "marker-in-scan.jpg"), "wb") as f:
    f.write(bytes(marked))
sys.exit(0)
