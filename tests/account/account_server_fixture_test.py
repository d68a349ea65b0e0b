#!/usr/bin/env python3
"""Two runs of the account server's fixture on one machine, even of one build
folder (the same DIR argument), each get a server of their own in their own
service folder: both answer on the ports they published, and ending one run's
server leaves the other's up.

usage: account_server_fixture_test.py ACCOUNT_SERVER_SH
"""

import json
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request


def fixture(script, action, shared_dir, run_dir):
    env = dict(os.environ, SORVEN_TEST_TMP=run_dir)
    subprocess.run(["sh", script, action, shared_dir], env=env, check=True, timeout=600,
                   stdout=subprocess.DEVNULL)


def published_port(run_dir):
    with open(os.path.join(run_dir, "account-server", "ports.json"), encoding="utf-8") as f:
        return json.load(f)["http"]


def answers(port):
    # A path no test scripted: the server answers 404 with its own JSON.
    # Straight to loopback, whatever proxy the environment names.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        opener.open(f"http://127.0.0.1:{port}/t/fixture-check/none", timeout=60)
    except urllib.error.HTTPError as error:
        return error.code == 404 and "error" in json.load(error)
    except OSError:
        return False
    return False


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        shared = os.path.join(top, "build-folder-server")
        first, second = os.path.join(top, "run-1"), os.path.join(top, "run-2")
        os.mkdir(first)
        os.mkdir(second)
        try:
            fixture(script, "start", shared, first)
            fixture(script, "start", shared, second)
            try:
                ports = published_port(first), published_port(second)
            except OSError as error:
                print(f"FAILED: a run's service folder holds no port file: {error}")
                return 1
            if ports[0] == ports[1]:
                failures.append(f"both runs published port {ports[0]}")
            for name, port in zip(("first", "second"), ports):
                if not answers(port):
                    failures.append(f"the {name} run's server does not answer on its port {port}")
            fixture(script, "stop", shared, first)
            if not answers(ports[1]):
                failures.append("ending the first run's server ended the second run's too")
            if os.path.exists(shared):
                failures.append(f"a run with its own service folder used the build's folder {shared}")
        finally:
            fixture(script, "stop", shared, first)
            fixture(script, "stop", shared, second)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
