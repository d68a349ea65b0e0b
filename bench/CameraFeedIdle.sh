#!/bin/bash
# What the virtual-camera feed costs with nobody watching, and how soon a
# camera client that joins gets its first frame.
#
#   bench/CameraFeedIdle.sh [--baseline SORVEN_LIVE] [--seconds S] [--rounds N]
#
# Each run starts `sorven-live --project tools/examples/phone-project.json`
# (plain scenes on the CPU), streams a 1080p30 numbered pattern into it with
# phone-sim (encoded once before the runs, looped), waits for the program to
# run, and then:
#   - takes sorven-live's CPU time over S seconds (default 20) with no camera
#     client: "idleCores", and the camera frames it made meanwhile;
#   - connects a camera client (the camera socket tests' peer, which says
#     start as it connects) and takes the time from its connection to its
#     first frame: "joinMs" (the program makes a picture every 33 ms);
#   - takes the CPU over S seconds more with that client: "watchedCores".
# With --baseline, the given sorven-live (for instance one built on the code
# before) runs alternately with this build's, N rounds each (default 2).
# One JSON line per run on standard output.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin="${SORVEN_BUILD_DIR:-$root/build}/bin"
baseline=""
seconds=20
rounds=2
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [--baseline SORVEN_LIVE] [--seconds S] [--rounds N]" >&2; exit 2 ;;
  esac
done
for program in sorven-live phone-sim sorven-camera-socket-peer; do
  if [ ! -x "$bin/$program" ]; then
    echo "CameraFeedIdle.sh: build $program first" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/sorven-feed-idle.XXXXXX)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# phone-sim gives its encoder 5 s a picture, which a loaded machine can miss
# for the first one: a few tries.
written=false
for try in 1 2 3; do
  if "$bin/phone-sim" --pattern --numbered --size 1920x1080 --fps 30 --frames 300 --out "$work/phone.hevc" \
    >/dev/null 2>"$work/phone-sim.err"; then
    written=true
    break
  fi
done
if ! $written; then
  echo "CameraFeedIdle.sh: phone-sim could not write the stream:" >&2
  cat "$work/phone-sim.err" >&2
  exit 1
fi
tick=$(getconf CLK_TCK)

# User and system CPU ticks of a process (its name has no spaces).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now() { date +%s.%N; }
# Waits up to $2 tenths of a second for the shell condition $1.
waitFor() {
  local i
  for ((i = 0; i < $2; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Camera frames in the pictures lines of sorven-live's output so far.
cameraFrames() { grep -o '"cameraFrames":[0-9]*' "$1" | awk -F: '{s += $2} END {print s + 0}'; }

run() {
  local label=$1 live=$2
  local dir="$work/$label.$RANDOM"
  mkdir -p "$dir/runtime" "$dir/config/sorven"
  chmod 700 "$dir/runtime"
  echo '{"kinds":{},"values":{"composePlainScenesOnCPU":true}}' >"$dir/config/sorven/settings.json"
  export XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
  "$live" --project "$root/tools/examples/phone-project.json" --seconds $((seconds * 2 + 120)) --port 0 --no-usb \
    >"$dir/live.out" 2>"$dir/live.err" &
  local pid=$!
  children+=("$pid")
  if ! waitFor "grep -q '\"listening\"' '$dir/live.out'" 600; then
    echo "CameraFeedIdle.sh: $label did not listen (see $dir)" >&2
    return 1
  fi
  local port socket
  port=$(grep -o '"port":[0-9]*' "$dir/live.out" | head -1 | cut -d: -f2)
  socket=$(grep -o '"socket":"[^"]*"' "$dir/live.out" | head -1 | cut -d'"' -f4)
  "$bin/phone-sim" --device-id phone-1 --connect "127.0.0.1:$port" --fps 30 --hevc "$work/phone.hevc" \
    >"$dir/phone.out" 2>&1 &
  local phone=$!
  children+=("$phone")
  # The program runs once a second of pictures is out; then a few more for
  # the start-up to settle.
  waitFor "grep -q '\"program\":[12][0-9]\\b\\|\"program\":[3-9][0-9]' '$dir/live.out'" 600 || return 1
  sleep 5

  local framesBefore t0 a t1 b
  framesBefore=$(cameraFrames "$dir/live.out")
  t0=$(now); a=$(ticks "$pid")
  sleep "$seconds"
  t1=$(now); b=$(ticks "$pid")
  local idle idleFrames
  idle=$(echo "($b - $a) / $tick / ($t1 - $t0)" | bc -l)
  idleFrames=$(($(cameraFrames "$dir/live.out") - framesBefore))

  # The peer reports "@connected" and then each "@frame"; each line is
  # stamped as it arrives.
  mkfifo "$dir/peer.in"
  "$bin/sorven-camera-socket-peer" client "$socket" Bench start <"$dir/peer.in" 2>/dev/null |
    while IFS= read -r line; do echo "$(now) $line"; done >"$dir/peer.out" &
  local peer=$!
  children+=("$peer")
  exec 9>"$dir/peer.in"
  waitFor "grep -q '@frame' '$dir/peer.out'" 300
  local connected first join
  connected=$(grep -m1 '@connected' "$dir/peer.out" | cut -d' ' -f1)
  first=$(grep -m1 '@frame' "$dir/peer.out" | cut -d' ' -f1)
  join=$([ -n "$connected" ] && [ -n "$first" ] && echo "($first - $connected) * 1000" | bc -l || echo -1)

  t0=$(now); a=$(ticks "$pid")
  sleep "$seconds"
  t1=$(now); b=$(ticks "$pid")
  local watched
  watched=$(echo "($b - $a) / $tick / ($t1 - $t0)" | bc -l)
  exec 9>&-
  kill "$phone" "$pid" 2>/dev/null
  wait "$phone" "$pid" 2>/dev/null
  printf '{"run":"%s","idleCores":%.3f,"idleCameraFrames":%d,"joinMs":%.1f,"watchedCores":%.3f,"load":"%s"}\n' \
    "$label" "$idle" "$idleFrames" "$join" "$watched" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

for ((round = 1; round <= rounds; round++)); do
  run this "$bin/sorven-live"
  [ -n "$baseline" ] && run baseline "$baseline"
done
