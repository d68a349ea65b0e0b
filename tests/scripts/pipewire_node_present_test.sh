#!/usr/bin/env bash
# scripts/pipewire-node-present on the run's PipeWire, as scripts/run asks
# it whether a device host already runs: a node that is there reads as there
# on every one of 40 asks, with a listing as long as a desktop's (so pw-cli
# writes it in several pieces); a node that is not there reads as missing,
# a name's beginning finds it with --prefix only, and a PipeWire that cannot
# be reached says so apart from "missing".
#   pipewire_node_present_test.sh SCRIPT
set -euo pipefail
script=$1

if [ -z "${SORVEN_TEST_PIPEWIRE:-}" ]; then
  echo "test service not running: pipewire" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi

base="sorven-node-check-$$"
made=()
cleanup() {
  local name
  for name in "${made[@]}"; do pw-cli destroy "$name" >/dev/null 2>&1 || true; done
}
trap cleanup EXIT

make_node() {
  pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$1 media.class=Audio/Sink
    audio.position=[MONO] session.suspend-timeout-seconds=0 object.linger=true }" >/dev/null
}
export -f make_node

# The node asked for comes before many others in the listing; they outlive
# the pw-cli that made them, which takes a while each, so several at once.
made+=("$base-target")
make_node "$base-target"
others=()
for i in $(seq 100); do others+=("$base-other-$i"); done
made+=("${others[@]}")
printf '%s\n' "${others[@]}" | xargs -P 10 -I NAME bash -c 'make_node NAME'
listing=$(pw-cli ls Node)
for name in "${made[@]}"; do
  until [[ $listing == *"node.name = \"$name\""* ]]; do
    sleep 0.1
    listing=$(pw-cli ls Node)
  done
done
echo "listing of ${#listing} bytes"

failures=0
answers=()
for i in $(seq 40); do
  status=0
  "$script" "$base-target" || status=$?
  answers+=("$status")
  [ "$status" -eq 0 ] || failures=$((failures + 1))
done
echo "answers for a node that is there: ${answers[*]}"
if [ "$failures" -ne 0 ]; then
  echo "FAILED: $failures of 40 asks read a node that is there as missing" >&2
  exit 1
fi

expect() {
  local want=$1 status=0
  shift
  "$script" "$@" || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAILED: pipewire-node-present $* answered $status, not $want" >&2
    exit 1
  fi
}
expect 1 "$base-absent"
expect 1 "$base-targ"
expect 0 --prefix "$base-targ"
expect 1 --prefix "$base-absent"
nowhere=$(mktemp -d)
chmod 700 "$nowhere"
status=0
PIPEWIRE_RUNTIME_DIR=$nowhere "$script" "$base-target" || status=$?
rmdir "$nowhere"
if [ "$status" -ne 2 ]; then
  echo "FAILED: without a PipeWire the answer was $status, not 2" >&2
  exit 1
fi
echo "ok"
