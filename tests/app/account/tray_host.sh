#!/bin/sh
# Starts (start DIR) or stops (stop DIR) a tray host on the test display, in
# the bottom right corner, clear of the application's windows at the top
# left; the ctest fixture of the tray test.
set -eu
action=$1
dir=$2
case "$action" in
  start)
    mkdir -p "$dir"
    if [ -z "${DISPLAY:-}" ]; then echo "no display: no tray host"; exit 0; fi
    trayer --edge bottom --align right --widthtype pixel --width 48 --heighttype pixel --height 24 \
      --SetDockType false --SetPartialStrut false --expand false </dev/null >"$dir/trayer.log" 2>&1 &
    echo $! >"$dir/pid"
    ;;
  stop)
    if [ -s "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; rm -f "$dir/pid"; fi
    ;;
esac
