#!/usr/bin/env python3
"""Many scenes over one phone, measured through the real processes.

Runs `sorven-live --project` on N copies of the example phone scene (the
phone "phone-1" under a "LIVE" text layer), waits until the vision gate has
decided, then lets `phone-sim` send a looped 1080p30 HEVC pattern for the
run's length. Prints one JSON line per second of the phone's stream (second
1 is the first with a picture from the phone): the phone's decoded
pictures, how many scenes made a picture in that second and the fewest any
scene made, and sorven-live's resident memory; then a summary with the RSS
at 10 s and at the end, the load average before and after, and whether
every second after the first had at least --min-fps of the phone's
pictures and every scene had a picture.

    bench/ManyScenesBench.py [--scenes N] [--seconds S] [--min-fps F] [--logs DIR]

Exit status: 0 when the summary holds, 1 when it does not, 2 on a set-up
failure. Nothing leaves loopback.
"""
import argparse
import copy
import json
import os
import pathlib
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

ROOT = pathlib.Path(__file__).resolve().parent.parent
BIN = pathlib.Path(os.environ.get("SORVEN_BUILD_DIR", ROOT / "build")) / "bin"


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return round(int(line.split()[1]) / 1024, 1)
    except OSError:
        pass
    return None


def project(count):
    example = json.loads((ROOT / "tools/examples/phone-project.json").read_text())[0]
    scenes = []
    for i in range(count):
        scene = copy.deepcopy(example)
        scene["id"] = str(uuid.uuid4()).upper()
        scene["title"] = f"Scene {i + 1}"
        scene["baseLayer"]["id"] = str(uuid.uuid4()).upper()
        for overlay in scene["overlays"]:
            overlay["id"] = str(uuid.uuid4()).upper()
        scenes.append(scene)
    return scenes


def lines(stream, into, log):
    for line in stream:
        if log:
            log.write(line)
            log.flush()
        try:
            into.put(json.loads(line))
        except ValueError:
            pass
    into.put(None)


def wait_for(events, event, deadline):
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        try:
            e = events.get(timeout=left)
        except queue.Empty:
            return None
        if e is None:
            return None
        if event is None or e.get("event") == event:
            return e


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenes", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--min-fps", type=int, default=29)
    parser.add_argument("--logs", type=pathlib.Path)
    args = parser.parse_args()
    for tool in ("sorven-live", "phone-sim"):
        if not (BIN / tool).exists():
            print(f"ManyScenesBench: build {tool} first", file=sys.stderr)
            return 2

    work = pathlib.Path(tempfile.mkdtemp(prefix="sorven-many-scenes."))
    os.chmod(work, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=str(work), XDG_CONFIG_HOME=str(work), DISPLAY="")
    service = f"_msb{os.getpid() % 100000}._tcp"
    processes = []
    logs = {}
    if args.logs:
        args.logs.mkdir(parents=True, exist_ok=True)

    def start(name, argv, stdout=subprocess.PIPE):
        err = open(args.logs / f"{name}.err", "w") if args.logs else subprocess.DEVNULL
        process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=stdout, stderr=err, text=True)
        processes.append(process)
        if args.logs:
            logs[name] = open(args.logs / f"{name}.out", "w")
        return process

    try:
        pattern = work / "pattern.hevc"
        made = subprocess.run([str(BIN / "phone-sim"), "--pattern", "--size", "1920x1080", "--frames", "90",
                               "--out", str(pattern)], env=env, stdout=subprocess.DEVNULL)
        if made.returncode != 0:
            print("ManyScenesBench: phone-sim could not write the pattern", file=sys.stderr)
            return 2
        (work / "project.json").write_text(json.dumps(project(args.scenes)))

        load_before = os.getloadavg()
        live = start("sorven-live", [str(BIN / "sorven-live"), "--project", str(work / "project.json"),
                                     "--seconds", str(args.seconds + 300), "--port", "0", "--no-usb",
                                     "--service-type", service])
        events = queue.Queue()
        threading.Thread(target=lines, args=(live.stdout, events, logs.get("sorven-live")), daemon=True).start()
        # The phone comes once the vision gate has decided (its line may
        # come before or after the listening one), as a user's phone would
        # come after the launch.
        seen = {}
        deadline = time.monotonic() + 180
        while len(seen) < 2:
            e = wait_for(events, None, deadline)
            if e is None:
                print("ManyScenesBench: sorven-live did not listen or decide on vision", file=sys.stderr)
                return 2
            if e.get("event") in ("listening", "vision"):
                seen[e["event"]] = e
        listening = seen["listening"]
        start("phone-sim", [str(BIN / "phone-sim"), "--device-id", "phone-1", "--connect",
                            f"127.0.0.1:{listening['port']}", "--hevc", str(pattern), "--service-type", service],
              stdout=logs.get("phone-sim") or subprocess.DEVNULL)

        seconds = []
        ever = set()
        deadline = time.monotonic() + args.seconds + 120
        while len(seconds) < args.seconds:
            e = wait_for(events, "pictures", deadline)
            if e is None:
                print("ManyScenesBench: sorven-live stopped reporting", file=sys.stderr)
                return 2
            phone = e.get("phones", {}).get("phone-1", 0)
            if not seconds and phone == 0:
                continue
            scenes = e.get("scenes", {})
            counts = [scenes.get(f"Scene {i + 1}", 0) for i in range(args.scenes)]
            ever.update(title for title, n in scenes.items() if n > 0)
            row = {"second": len(seconds) + 1, "phone": phone, "scenesWithPicture": sum(n > 0 for n in counts),
                   "fewestScenePictures": min(counts), "program": e.get("program", 0), "rssMB": rss_mb(live.pid)}
            seconds.append(row)
            print(json.dumps(row), flush=True)

        rss10 = seconds[9]["rssMB"] if len(seconds) >= 10 else None
        rss_end = seconds[-1]["rssMB"]
        slow = [row["second"] for row in seconds[1:] if row["phone"] < args.min_fps]
        ok = not slow and len(ever) == args.scenes
        print(json.dumps({"event": "summary", "scenes": args.scenes, "seconds": len(seconds),
                          "phone": [row["phone"] for row in seconds],
                          "scenesEverWithPicture": len(ever), "secondsBelowMinimum": slow,
                          "rssMB10": rss10, f"rssMB{len(seconds)}": rss_end,
                          "loadBefore": [round(x, 1) for x in load_before],
                          "loadAfter": [round(x, 1) for x in os.getloadavg()], "ok": ok}), flush=True)
        return 0 if ok else 1
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for log in logs.values():
            log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
