#!/usr/bin/env python3
"""sorven-compose on fixtures made here, its picture checked pixel by pixel.

usage: compose_check.py SORVEN_COMPOSE WORK_DIR

A 960x720 picture is composed into 1920x1080 under an image overlay with a
text overlay over it, a masked image overlay (the mask hides its left half)
and an image overlay under the watermark. Bad inputs must give a message and
a non-zero exit.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

BLUE = (40, 90, 200)
RED = (230, 20, 20)
YELLOW = (240, 230, 10)
GREEN = 0x00FF00
W, H = 1920, 1080


def quad(x0, y0, x1, y1):
    """Normalized -1...1 corners, y up."""
    return {"bottomLeft": [x0, y0], "bottomRight": [x1, y0], "topLeft": [x0, y1], "topRight": [x1, y1]}


def to_px(x, y):
    """A normalized point to output pixel column and row (rows from the top)."""
    return int(round((x + 1) / 2 * W)), int(round((1 - (y + 1) / 2) * H))


def image_overlay(uid, name, position, masked):
    return {"id": uid, "type": "image", "imageName": name, "opacity": 1.0, "isMasked": masked,
            "position": position, "controlRatioValue": None, "controlOpacityValue": None,
            "controlMaskValue": None}


IMAGE_A = (-0.5, -0.5, 0.0, 0.5)
TEXT = (-0.5, -0.2, 0.0, 0.2)
IMAGE_B = (0.1, -0.5, 0.6, 0.5)  # masked
IMAGE_C = (0.6, -1.0, 1.0, -0.6)  # under the watermark's badge


def scene():
    return {
        "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
        "title": "Fixture",
        "theme": "Neutral",
        "isBlurred": False,
        "isAutoFraming": False,
        "autoFrameSettings": {"framing": "center", "speed": "slow", "zoom": 1.2},
        "baseLayer": {"id": "7C9E6679-7425-40DE-944B-E07FC1F90A01", "type": "camera", "camera": {"noCamera": True}},
        "overlays": [
            {"id": "7C9E6679-7425-40DE-944B-E07FC1F90A02", "type": "text", "text": "HELLO HELLO",
             "fontName": "DejaVuSans-Bold", "fontSize": 96.0, "textColor": GREEN, "isMasked": False,
             "isBold": True, "isItalic": False, "isUnderlined": False, "position": quad(*TEXT)},
            image_overlay("7C9E6679-7425-40DE-944B-E07FC1F90A03", "red.png", quad(*IMAGE_A), False),
            image_overlay("7C9E6679-7425-40DE-944B-E07FC1F90A04", "yellow.png", quad(*IMAGE_B), True),
            image_overlay("7C9E6679-7425-40DE-944B-E07FC1F90A05", "red.png", quad(*IMAGE_C), False),
        ],
    }


def near(pixel, colour, tolerance=30):
    return all(abs(int(p) - c) <= tolerance for p, c in zip(pixel[:3], colour))


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=600)


def write_flat_png(path, width, height):
    """A valid one-bit grey PNG: tiny, however large the picture it announces."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = (b"\0" + bytes((width + 7) // 8)) * height
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def run_measured(tool, *args):
    """The tool's result and the most memory it held resident, in KiB."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([tool, *args], stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(process.args, process.returncode, out.read().decode(),
                                             err.read().decode())
    return result, usage.ru_maxrss


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    work = tempfile.mkdtemp(prefix="compose-", dir=work)
    images = os.path.join(work, "images")
    os.makedirs(images)
    Image.new("RGB", (960, 720), BLUE).save(os.path.join(work, "input.png"))
    Image.new("RGB", (64, 64), RED).save(os.path.join(images, "red.png"))
    Image.new("RGB", (64, 64), YELLOW).save(os.path.join(images, "yellow.png"))
    # Overlay B covers input columns 0.55…0.8 (the crop is the whole picture):
    # the person (white, 1) is left of 0.675, nothing (black, 0) right of it.
    mask = np.zeros((720, 960), dtype=np.uint8)
    mask[:, : int(0.675 * 960)] = 255
    Image.fromarray(mask, mode="L").convert("RGB").save(os.path.join(work, "mask.png"))
    scene_file = os.path.join(work, "scene.json")
    with open(scene_file, "w") as f:
        json.dump(scene(), f)
    out = os.path.join(work, "out.png")

    result = run(tool, "--scene", scene_file, "--input", os.path.join(work, "input.png"), "--images", images,
                 "--mask", os.path.join(work, "mask.png"), "--out", out)
    failures = []
    if result.returncode != 0:
        print(result.stderr)
        print(f"FAIL: sorven-compose exited {result.returncode}")
        return 1
    picture = np.asarray(Image.open(out).convert("RGB"))

    def check(name, ok):
        print(("ok   " if ok else "FAIL ") + name)
        if not ok:
            failures.append(name)

    check("1920x1080", picture.shape[:2] == (H, W))
    # 4:3 into 16:9: the picture spans columns 240…1680, black bars beside it.
    check("black bar on the left", picture[:, :230].max() <= 16)
    # Overlay C and the watermark cover the lower right corner.
    check("black bar on the right", picture[:800, 1690:].max() <= 16)
    check("the input fills the middle", near(picture[100, 960], BLUE))

    x0, y0 = to_px(TEXT[0], TEXT[3])
    x1, y1 = to_px(TEXT[2], TEXT[1])
    region = picture[y0:y1, x0:x1].reshape(-1, 3).astype(int)
    green = np.sum((region[:, 1] > 180) & (region[:, 0] < 100))
    red = np.sum((region[:, 0] > 180) & (region[:, 1] < 100))
    check(f"text over the image where they overlap ({green} text, {red} image pixels)",
          green > 500 and red > 500)
    ax, ay = to_px(-0.25, 0.4)
    check("the image overlay outside the text", near(picture[ay, ax], RED))

    hidden_x, row = to_px(0.1 + 0.25 * 0.5, 0.3)  # left half of overlay B: behind the person
    shown_x, _ = to_px(0.6 - 0.25 * 0.5, 0.3)  # right half: no person, in front
    check("masked overlay hidden where the mask is 1", near(picture[row, hidden_x], BLUE))
    check("masked overlay shown where the mask is 0", near(picture[row, shown_x], YELLOW))

    # The watermark's white bar (columns 1700…1860, rows 985…1015) over overlay C.
    check("watermark on top", near(picture[1000, 1780], (255, 255, 255), 20))
    check("overlay C beside the watermark", near(picture[880, 1560], RED))

    # Bad input: a message and a non-zero exit, no picture.
    bad_scene = os.path.join(work, "bad.json")
    with open(bad_scene, "w") as f:
        f.write("{ not json")
    escaping = scene()
    escaping["overlays"][1]["imageName"] = "../input.png"
    escaping_file = os.path.join(work, "escaping.json")
    with open(escaping_file, "w") as f:
        json.dump(escaping, f)
    not_png = os.path.join(work, "scene-as-input.png")
    with open(not_png, "w") as f:
        f.write("not a picture")
    common = ["--input", os.path.join(work, "input.png"), "--images", images]
    bad_out = os.path.join(work, "bad-out.png")
    cases = [
        ("missing scene file", ["--scene", os.path.join(work, "missing.json"), *common]),
        ("malformed scene", ["--scene", bad_scene, *common]),
        ("overlay name leaving its folder", ["--scene", escaping_file, *common]),
        ("input that is no PNG", ["--scene", scene_file, "--input", not_png, "--images", images]),
        ("missing images folder", ["--scene", scene_file, "--input", os.path.join(work, "input.png")]),
        ("odd size", ["--scene", scene_file, *common, "--size", "1919x1080"]),
        ("bad face", ["--scene", scene_file, *common, "--faces", "0.1,0.2,nan,0.3"]),
        ("unknown option", ["--scene", scene_file, *common, "--colour"]),
    ]
    for name, args in cases:
        result = run(tool, *args, "--out", bad_out)
        check(f"bad input ({name}) exits non-zero with a message",
              result.returncode != 0 and "sorven-compose:" in result.stderr and not os.path.exists(bad_out))

    # A layer's picture announcing 16384x16384 pixels in a 33 KB file is
    # refused from its header, not decoded into gigabytes.
    huge_images = os.path.join(work, "huge-images")
    shutil.copytree(images, huge_images)
    write_flat_png(os.path.join(huge_images, "yellow.png"), 16384, 16384)
    result, peak_kib = run_measured(tool, "--scene", scene_file, "--input", os.path.join(work, "input.png"),
                                    "--images", huge_images, "--out", bad_out)
    check(f"a picture beyond the bounds is refused with a message ({peak_kib // 1024} MiB at most)",
          result.returncode != 0 and "beyond the limit" in result.stderr and not os.path.exists(bad_out)
          and peak_kib < 200 * 1024)

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
