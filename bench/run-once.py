#!/usr/bin/env python3
"""Runs a benchmark program once and checks that each named benchmark ran to
its end and reported its counters; what they measure is not judged. For CI,
so that a benchmark that can no longer measure (a window it waits for that
never comes, a child that never ends) fails the suite instead of rotting.

    bench/run-once.py PROGRAM BENCHMARK=COUNTER,COUNTER... [BENCHMARK=...] [-- ARGUMENT...]

A benchmark is named by the start of its name ("FirstWindowAndIdleCpu"
matches "FirstWindowAndIdleCpu/iterations:1/manual_time"). Without the test
services (DISPLAY, SORVEN_TEST_AVAHI) it exits 77, taken as a skip, except
under CI=true, where a missing service is a failure.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

SKIP = 77


def problems(report, expected):
    """What the report lacks of what `expected` ({benchmark: [counter]}) names."""
    found = []
    runs = report.get("benchmarks", [])
    for name, counters in expected.items():
        mine = [r for r in runs if r.get("name", "").split("/")[0] == name]
        if not mine:
            found.append(f"{name}: did not run")
            continue
        for run in mine:
            if run.get("error_occurred"):
                found.append(f"{name}: {run.get('error_message', 'failed')}")
                continue
            for counter in counters:
                value = run.get(counter)
                if not isinstance(value, (int, float)) or not math.isfinite(value):
                    found.append(f"{name}: no {counter}")
    return found


def main(argv):
    if "--" in argv:
        at = argv.index("--")
        argv, extra = argv[:at], argv[at + 1:]
    else:
        extra = []
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        print(__doc__, file=sys.stderr)
        return 2
    program = argv[1]
    expected = {}
    for item in argv[2:]:
        name, _, counters = item.partition("=")
        expected[name] = [c for c in counters.split(",") if c]
    if not (os.environ.get("DISPLAY") and os.environ.get("SORVEN_TEST_AVAHI")):
        if os.environ.get("CI") == "true":
            print("run-once: the test services are not running (DISPLAY, SORVEN_TEST_AVAHI)", file=sys.stderr)
            return 1
        print("run-once: skipped: needs the test services (DISPLAY, SORVEN_TEST_AVAHI)")
        return SKIP
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "report.json")
        filter_ = "|".join(f"^{name}/" for name in expected)
        status = subprocess.run([program, f"--benchmark_filter={filter_}", "--benchmark_repetitions=1",
                                 f"--benchmark_out={out}", "--benchmark_out_format=json"] + extra).returncode
        try:
            with open(out, encoding="utf-8") as f:
                report = json.load(f)
        except (OSError, ValueError) as e:
            print(f"run-once: no report from {program} (exit status {status}): {e}", file=sys.stderr)
            return 1
    found = problems(report, expected)
    if status != 0:
        found.append(f"{program} ended with status {status}")
    for p in found:
        print(f"run-once: {p}", file=sys.stderr)
    if found:
        return 1
    print(f"run-once: {', '.join(expected)} ran and reported their counters")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
