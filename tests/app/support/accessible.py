#!/usr/bin/python3
"""Answers questions about the running application's widgets over AT-SPI,
as a screen reader sees them: one JSON request a line on standard input, one
JSON answer a line on standard output.

  {"seq": 1, "op": "find", "name": "Library", "role": "push button"}
      -> {"event": "answer", "seq": 1, "found": true, "box": [x, y, w, h],
          "role": ..., "states": [...], "text": ..., "value": [v, min, max],
          "description": ...,
          "count": n}
  {"seq": 3, "op": "names"}
      -> {"event": "answer", "seq": 3, "names": ["role: name", ...]}

Only showing widgets count: a hidden page's or a closed menu's are left
out, and the walk does not enter a subtree that does not show. "role" is
optional; "index" picks among several showing widgets of the same name;
"prefix": true matches every name that starts with "name" (a window's title);
"part": a role answers for the named widget's first showing descendant of
that role, or of one of several roles given as "a|b" (the editor inside a
named compound field).

usage: accessible.py APPLICATION
"""
import json
import sys

import pyatspi

MAX_DEPTH = 60
MAX_LINE = 64 * 1024
MAX_TEXT = 4096
CALL_TIMEOUT_MS = 60 * 1000


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def walk(node, visit, depth=0):
    """Calls visit on every showing node below `node`, in the tree's order."""
    if node is None or depth > MAX_DEPTH:
        return
    try:
        count = node.childCount
    except Exception:  # a node that went away while it was read
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
            if child is None or not showing(child):
                continue
        except Exception:
            continue
        visit(child)
        walk(child, visit, depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        except Exception:
            continue
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, min(text.characterCount, MAX_TEXT))
    except Exception:
        return None


def value_of(node):
    """A slider's or a spin box's value and range, as [value, minimum, maximum]."""
    try:
        value = node.queryValue()
        return [value.currentValue, value.minimumValue, value.maximumValue]
    except Exception:
        return None


def describe(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    return {
        "box": [box.x, box.y, box.width, box.height],
        "role": node.getRoleName(),
        "states": states,
        "text": text_of(node),
        "value": value_of(node),
        "description": node.description or "",
    }


def matching(app, name, role, prefix):
    found = []

    def visit(node):
        try:
            named = node.name.startswith(name) if prefix else node.name == name
            if named and (not role or node.getRoleName() == role):
                found.append(node)
        except Exception:
            pass

    walk(app, visit)
    return found


def answer(app, request):
    op = request.get("op")
    if op == "names":
        names = []

        def visit(node):
            try:
                if node.name:
                    names.append(node.getRoleName() + ": " + node.name)
            except Exception:
                pass

        walk(app, visit)
        return {"names": names}
    name = request.get("name")
    if not isinstance(name, str):
        return {"error": "a request names its widget"}
    nodes = matching(app, name, request.get("role") or "", request.get("prefix") is True)
    index = request.get("index", 0)
    if not isinstance(index, int) or index < 0 or index >= len(nodes):
        return {"found": False, "count": len(nodes)}
    node = nodes[index]
    part = request.get("part")
    if part:
        # A compound widget's inner part: its first showing descendant of
        # that role (the editor inside a named field).
        parts = []

        def visit(child):
            try:
                if not parts and child.getRoleName() in part.split("|"):
                    parts.append(child)
            except Exception:
                pass

        walk(node, visit)
        if not parts:
            return {"found": False, "count": len(nodes)}
        node = parts[0]
    reply = {"found": True, "count": len(nodes)}
    if op != "find":
        return {"error": "unknown request " + str(op)}
    reply.update(describe(node))
    # An empty box is not on the screen (yet).
    if reply["box"][2] <= 0 or reply["box"][3] <= 0:
        reply["found"] = False
    return reply


def main():
    name = sys.argv[1]
    # Each call into the application waits for its GUI thread to answer.
    # The library's own limit (0.8 s, 15 s while an application starts) is
    # a screen reader's, which must not freeze with a hung program; on a
    # loaded machine a busy application answers later than that, and the
    # call fails as if it had gone. A test waits minutes for an answer.
    pyatspi.setTimeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    print(json.dumps({"event": "ready"}), flush=True)
    for line in sys.stdin:
        if len(line) > MAX_LINE:
            print(json.dumps({"event": "answer", "error": "request too long"}), flush=True)
            continue
        try:
            request = json.loads(line)
        except ValueError:
            print(json.dumps({"event": "answer", "error": "not JSON"}), flush=True)
            continue
        reply = {"found": False}
        try:
            app = application(name)
            if app is not None:
                # The library keeps what it read of the tree (children,
                # states) and trusts the application's events to keep it
                # current; the application does not report a child that shows
                # along with its parent, nor every child it makes on demand.
                # Each question reads the tree afresh.
                app.clear_cache()
            if app is None:
                reply = {"found": False, "error": "no application " + name + " on the bus (yet)"}
            else:
                reply = answer(app, request)
        except Exception as error:  # the tree changed under the walk: asked again later
            reply = {"found": False, "error": repr(error)}
        reply["event"] = "answer"
        reply["seq"] = request.get("seq") if isinstance(request, dict) else None
        print(json.dumps(reply), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
