#!/usr/bin/env bash
# Runs build/bin/LiveEndToEndBench against a PipeWire of its own (the test
# services' private daemon and session manager, in a private runtime folder),
# so the virtual camera and the client never touch a desktop's PipeWire.
# Arguments go to the benchmark; its JSON lines go to standard output.
#   bench/LiveEndToEndBench.sh [--duration S] [--road cpu|gl|both] [--logs DIR] ...
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bench="${SORVEN_BUILD_DIR:-$root/build}/bin/LiveEndToEndBench"
if [ ! -x "$bench" ]; then
  echo "LiveEndToEndBench.sh: build it first: cmake --build build --target LiveEndToEndBench" >&2
  exit 1
fi
SORVEN_TEST_TMP=$(mktemp -d /tmp/sorven-e2e-services.XXXXXX)
export SORVEN_TEST_TMP
trap 'exit 143' TERM INT
trap 'source "$root/scripts/services/pipewire.stop"; rm -rf "$SORVEN_TEST_TMP"' EXIT
# shellcheck source=../scripts/services/pipewire.start
source "$root/scripts/services/pipewire.start"
if [ -z "${SORVEN_TEST_PIPEWIRE:-}" ]; then
  echo "LiveEndToEndBench.sh: the private PipeWire did not start" >&2
  exit 1
fi
"$bench" "$@"
