#!/usr/bin/env python3
"""The main screen's rules stay free of Qt: the presenter target links no Qt
target, directly or through another, and none of its files includes a Qt
header. Another screen's presenter target may be named.

    presenter_is_qt_free.py <source root> <build>/target-graph.json [target]
"""
import json
import os
import re
import sys

TARGET = sys.argv[3] if len(sys.argv) > 3 else "sorven_app_main_presenter"
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]+|Qt[A-Za-z]+/[^>]*)>', re.M)


def main():
    root, graph_file = sys.argv[1], sys.argv[2]
    graph = json.load(open(graph_file))["targets"]
    seen, stack = set(), [TARGET]
    while stack:
        for dep in graph.get(stack.pop(), {}).get("links", []):
            if dep not in seen:
                seen.add(dep)
                stack.append(dep)
    problems = [f"{TARGET} links {dep}" for dep in sorted(seen) if dep.startswith("Qt")]
    folder = os.path.join(root, graph[TARGET]["dir"])
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".cpp")) and QT_INCLUDE.search(open(os.path.join(folder, name)).read()):
            problems.append(f"{graph[TARGET]['dir']}/{name} includes Qt")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
