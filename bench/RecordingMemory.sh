#!/usr/bin/env bash
# Resident memory of the application over repeated recordings: the real
# `sorven` under the test services (run it inside them, as scripts/test
# starts them), a simulated phone streaming 1080p30, a microphone node so
# that Record starts without asking, and the record button clicked with
# xdotool CYCLES times (5 s recorded, then stopped). Prints VmRSS (MB) after
# start and after each stop, once the clip is saved.
#   bench/RecordingMemory.sh BUILD_BIN [CYCLES] [extra environment, e.g. MALLOC_ARENA_MAX=2]
set -euo pipefail
bin=${1:?the bin folder of a build}
cycles=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
: "${DISPLAY:?needs the test X server}"
work=$(mktemp -d /tmp/sorven-recmem-XXXXXX)
service="_strm$$._tcp"
mic="sorven-recmem-mic-$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for id in $(pw-cli ls Node | awk '/^[[:space:]]*id [0-9]+,/{gsub(",","",$2); id=$2} /node.name = "'"$mic"'"/{print id}'); do
    pw-cli destroy "$id" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{home,config/sorven,data,runtime}
chmod 700 "$work/runtime"
printf '{"HostedLogEndpoint":"","UpdateFeedURL":"","SorvenApiEndpoint":"http://127.0.0.1:9","BonjourTCPServiceType":"%s"}' \
  "$service" >"$work/config/sorven/environment.json"
printf '{"values":{"shouldShowLibraryNotification":false,"forceCapableGPU":true}}' >"$work/config/sorven/settings.json"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/home \
  XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
for assignment in "$@"; do export "${assignment?}"; done
pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$mic media.class=Audio/Source/Virtual audio.position=[MONO] session.suspend-timeout-seconds=0 object.linger=true }" >/dev/null 2>&1
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 150 -pix_fmt yuv420p \
  -c:v libx265 -preset ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error "$work/phone.hevc"

${SORVEN_WRAP:-} "$bin/sorven" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
window=
for _ in $(seq 600); do
  window=$(xdotool search --name ' — Sorven$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no main window" >&2; exit 1; }
xdotool windowsize --sync "$window" 1024 560
"$bin/phone-sim" --device-id PHONE-1 --browse --service-type "$service" --hevc "$work/phone.hevc" >"$work/phone.log" 2>&1 &
pids+=("$!")
for _ in $(seq 900); do grep -q "Registering NetworkDevice" "$work/app.log" && break; sleep 0.1; done
sleep 5
rss() { awk '/^VmRSS:/{printf "%.1f", $2/1024}' "/proc/$app/status"; }
count() { grep -c "$1" "$work/app.log" || true; }
clickAt() { # band width: the record button sits at the band's right end
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowfocus --sync "$window" mousemove --window "$window" $((WIDTH - 8 - $1 + 12)) $((HEIGHT - 20)) click 1
}
waitFor() { # text, count reached
  for _ in $(seq 1200); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  import -window root /tmp/recmem-fail.png 2>/dev/null || true; cp "$work/app.log" /tmp/recmem-app.log
  echo "gave up waiting for '$1' x$2 (screen: /tmp/recmem-fail.png)" >&2; return 1
}
echo "start: $(rss) MB"
for cycle in $(seq "$cycles"); do
  clickAt 24
  waitFor "Toast: Recording started" "$cycle"
  sleep 5
  clickAt 82
  waitFor "Toast: Recording ended" "$cycle"
  sleep 4
  echo "after recording $cycle: $(rss) MB"
done
