#!/usr/bin/env python3
"""The timeline band's rules build without Qt: no target the model target
reaches links a Qt library, and no file of its folder includes a Qt header.

    model_is_qt_free.py <source root> <build>/target-graph.json
"""
import json, os, re, sys

MODEL = "sorven_app_timelineui_model"
root, graph = sys.argv[1], json.load(open(sys.argv[2]))["targets"]
reached, pending = set(), [MODEL]
while pending:
    for dep in graph.get(pending.pop(), {}).get("links", []):
        if dep not in reached:
            reached.add(dep)
            pending.append(dep)
faults = [f"links {dep}" for dep in sorted(reached) if dep.startswith("Qt")]
folder = os.path.join(root, graph[MODEL]["dir"])
qt = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]+|Qt[A-Za-z]+/[^>]*)>', re.M)
faults += [f"{name} includes Qt" for name in sorted(os.listdir(folder))
           if name.endswith((".h", ".cpp")) and qt.search(open(os.path.join(folder, name)).read())]
print("\n".join(faults))
sys.exit(1 if faults else 0)
