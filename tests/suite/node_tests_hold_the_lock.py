#!/usr/bin/env python3
"""Every test whose sources make PipeWire nodes (a stream, a node made with
pw-cli, a player or recorder, a GStreamer PipeWire element, a plug-in host,
the application itself) holds the lock "sorven-host-nodes", so no two of them
meet in the run's one PipeWire. The sources come from the build's target
graph, the tests and their locks from ctest's own listing.

usage: node_tests_hold_the_lock.py SOURCE_DIR TARGET_GRAPH CTEST BUILD_DIR
"""

import json
import os
import re
import subprocess
import sys

NODES_LOCK = "sorven-host-nodes"
# A host counts where it is started (its path made from a folder), not where
# its name is only text a test compares.
NODE_MAKERS = re.compile(r"pw_stream_new|pw_filter_new|create-node|pw-record|pw-play|pw-cat|pipewiresrc|pipewiresink|"
                         r"ApplicationUnderTest|/\s*\"sorven-(?:audio|camera)-host\"|AudioOutputUnit::pipeWire|"
                         r"PipeWireAudioSink")


def main():
    source_dir, graph_path, ctest, build_dir = sys.argv[1:5]
    with open(graph_path, encoding="utf-8") as f:
        targets = json.load(f)["targets"]
    makers = {}
    for name, target in targets.items():
        if not name.startswith("tests_"):
            continue
        for source in target.get("sources", []):
            path = os.path.join(source_dir, source)
            if not path.endswith(".cpp") or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                found = NODE_MAKERS.search(f.read())
            if found:
                makers[name] = f"{source} ({found.group(0)})"
                break
    listing = subprocess.run([ctest, "--test-dir", build_dir, "--show-only=json-v1"], capture_output=True, text=True,
                             check=True, timeout=600)
    missing, checked = [], 0
    for test in json.loads(listing.stdout).get("tests", []):
        command = test.get("command") or [""]
        target = os.path.basename(command[0])
        if target not in makers:
            continue
        checked += 1
        locks = []
        for prop in test.get("properties", []):
            if prop.get("name") == "RESOURCE_LOCK":
                locks = prop.get("value") or []
        if NODES_LOCK not in locks:
            missing.append(f"{test['name']} ({target}: {makers[target]}) holds {locks or 'no lock'}")
    print(f"{checked} tests of {len(makers)} binaries that make PipeWire nodes checked")
    for line in missing:
        print("FAILED: without the lock:", line)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
