#!/usr/bin/env python3
"""Writes the scene-pack fixtures of the import tests with Python's zipfile,
an archive writer independent of the reader under test.

    make_scene_packs.py <output folder> <absolute folder an evil pack aims at>
"""
import os
import stat
import sys
import warnings
import zipfile

PROJECT = b'{"scenes": [], "clips": []}'


def unix_entry(name, mode):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    info.create_system = 3  # Unix: the mode travels in the external attributes
    info.external_attr = mode << 16
    return info


def write(path, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compression) as archive:
        for entry in entries:
            if isinstance(entry, tuple):
                archive.writestr(*entry)  # (name or ZipInfo, bytes)
            else:
                archive.mkdir(entry)  # a folder entry of its own


def corrupt_first_stored_byte(path, marker):
    """Flips one byte of an entry's stored data; its CRC no longer matches."""
    data = bytearray(open(path, "rb").read())
    at = data.index(marker)
    data[at] ^= 0xFF
    open(path, "wb").write(data)


def main(out, target):
    warnings.simplefilter("ignore")  # the duplicate-name pack is meant to be one
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    write(p("with-folders.zip"), ["Studio.sorven", ("Studio.sorven/proj.data", PROJECT),
                                  "Studio.sorven/Media", ("Studio.sorven/Media/cover.png", b"\x89PNG" + bytes(60))])
    write(p("without-folders.zip"), [("Studio.sorven/proj.data", PROJECT),
                                     ("Studio.sorven/Media/cover.png", b"\x89PNG" + bytes(60))])
    write(p("nested-without-folders.zip"), [("Packs/Studio.sorven/proj.data", PROJECT)])
    write(p("pack2.zip"), ["Pack2.sorven", ("Pack2.sorven/proj.data", PROJECT)])
    write(p("no-package.zip"), [("readme.txt", b"nothing to import")])
    write(p("plain-file.zip"), [("Studio.sorven", PROJECT), ("notes.txt", b"left behind")])
    open(p("not-a-zip.zip"), "wb").write(b"this is not an archive\n" * 10)

    # Hostile packs: each hides one way out of the download folder or one
    # way to exhaust the disk behind an otherwise valid package.
    write(p("dotdot.zip"), [("Studio.sorven/proj.data", PROJECT), ("Studio.sorven/../../../escaped.txt", b"out")])
    write(p("absolute.zip"), [("Studio.sorven/proj.data", PROJECT),
                              (os.path.join(target, "absolute-escaped.txt"), b"out")])
    write(p("link.zip"), [("Studio.sorven/proj.data", PROJECT),
                          (unix_entry("Studio.sorven/Media", stat.S_IFLNK | 0o777), target.encode()),
                          ("Studio.sorven/Media/through-link.txt", b"out")])
    write(p("device.zip"), [("Studio.sorven/proj.data", PROJECT),
                            (unix_entry("Studio.sorven/null", stat.S_IFCHR | 0o666), b"")])
    write(p("bomb.zip"), [("Studio.sorven/proj.data", PROJECT), ("Studio.sorven/zeros.bin", bytes(16 << 20))])
    # Entries each small enough to be spared the ratio check, 20 MiB together.
    write(p("many-small-bombs.zip"), [("Studio.sorven/proj.data", PROJECT)] +
          [(f"Studio.sorven/zeros{i}.bin", bytes(1 << 20)) for i in range(20)])
    write(p("crc.zip"), [("Studio.sorven/proj.data", PROJECT + b"CORRUPTME")], zipfile.ZIP_STORED)
    corrupt_first_stored_byte(p("crc.zip"), b"CORRUPTME")
    write(p("duplicate.zip"), [("Studio.sorven/proj.data", PROJECT), ("Studio.sorven/proj.data", b"replaced")])

    # The seed of the mutation test: stored and deflated entries, folders
    # with and without their own entries.
    with zipfile.ZipFile(p("seed.zip"), "w") as archive:
        archive.mkdir("Seed.sorven")
        archive.writestr("Seed.sorven/proj.data", PROJECT * 4, zipfile.ZIP_DEFLATED)
        archive.writestr("Seed.sorven/Media/cover.png", b"\x89PNG" + bytes(range(64)), zipfile.ZIP_STORED)
        archive.writestr("Seed.sorven/Media/notes.txt", b"scene notes " * 8, zipfile.ZIP_DEFLATED)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
