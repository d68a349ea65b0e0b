#!/usr/bin/python3
"""Prints where a widget of the running application shows, found over AT-SPI
by its accessible name: "x y width height" in screen coordinates. Exits 1
when no showing widget has that name (yet).

usage: accessible_box.py APPLICATION NAME
"""
import sys

import pyatspi

MAX_DEPTH = 60


def find(node, name, depth=0):
    if node is None or depth > MAX_DEPTH:
        return None
    try:
        if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for index in range(node.childCount):
            found = find(node.getChildAtIndex(index), name, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while it was read
        return None
    return None


def main():
    application, name = sys.argv[1], sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None or app.name != application:
            continue
        node = find(app, name)
        if node is not None:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0:
                print(box.x, box.y, box.width, box.height)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
