#!/usr/bin/env python3
"""After WirePlumber crashed, scripts/test reruns the failed tests that use
PipeWire (they hold the nodes' lock or carry the pipewire label) and no
other. A real ctest lists a small suite (its json-v1 is what scripts/test
reads) and then selects with the expression the rule gives: exactly those
tests, whatever characters their names hold.

usage: pipewire_reruns_test.py PIPEWIRE_RERUNS CTEST
"""

import os
import re
import subprocess
import sys
import tempfile

SUITE = {
    # name: (properties, failed)
    "Cases/Nodes.MakeNodes/0": ('RESOURCE_LOCK "other-lock;sorven-host-nodes" LABELS live', True),
    "Cases/NodesXMakeNodes/0": ('RESOURCE_LOCK sorven-host-nodes LABELS live', False),
    "Daemon.Connects": ('LABELS "audio;pipewire"', True),
    "Stream.TypesAnAddress": ('LABELS streamui RESOURCE_LOCK sorven-stream-key', True),
    "Daemon.Connects.Again": ('LABELS pipewire', False),
}


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def main():
    rule, ctest = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            for name, (props, _) in SUITE.items():
                f.write(f"add_test([=[{name}]=] true)\n")
                f.write(f"set_tests_properties([=[{name}]=] PROPERTIES {props})\n")
        listing = run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True)
        with open(os.path.join(build, "tests.json"), "w", encoding="utf-8") as f:
            f.write(listing.stdout)
        failed_log = os.path.join(build, "LastTestsFailed.log")

        def rule_on(failed):
            with open(failed_log, "w", encoding="utf-8") as f:
                f.writelines(f"{n}:{name}\n" for n, name in enumerate(failed, 1))
            return run([rule, os.path.join(build, "tests.json"), failed_log])

        def selected(expression):
            found = run([ctest, "--test-dir", build, "-N", "-R", expression], check=True).stdout
            return set(re.findall(r"Test\s+#\d+: (\S+)", found))

        # One failure that uses no PipeWire among them: it stands.
        mixed = rule_on([name for name, (_, failed) in SUITE.items() if failed])
        expected = {"Cases/Nodes.MakeNodes/0", "Daemon.Connects"}
        if mixed.returncode != 1:
            failures.append(f"a failure without PipeWire should stand (exit 1), got {mixed.returncode}: {mixed.stderr}")
        if selected(mixed.stdout.strip()) != expected:
            failures.append(f"{mixed.stdout.strip()!r} selects {sorted(selected(mixed.stdout.strip()))}, "
                            f"not {sorted(expected)}")
        for line in ("rerun: Cases/Nodes.MakeNodes/0 (holds the sorven-host-nodes lock)",
                     "rerun: Daemon.Connects (labelled pipewire)",
                     "not rerun: Stream.TypesAnAddress"):
            if line not in mixed.stderr:
                failures.append(f"the rule did not say {line!r}; it said:\n{mixed.stderr}")

        # Only PipeWire failures: every one is rerun.
        only = rule_on(["Daemon.Connects"])
        if only.returncode != 0 or selected(only.stdout.strip()) != {"Daemon.Connects"}:
            failures.append(f"PipeWire failures alone: exit {only.returncode}, {only.stdout!r}")

        # No PipeWire failure: nothing to rerun.
        none = rule_on(["Stream.TypesAnAddress"])
        if none.returncode != 1 or none.stdout.strip():
            failures.append(f"no PipeWire failure: exit {none.returncode}, {none.stdout!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
