#!/bin/sh
# Writes the seeds of the media fuzz targets into fuzz/corpus (run by hand;
# the files are committed). Small versions of what the codec and movie tests
# use: a few frames at 64x48 instead of seconds at 320x240.
#   CodecUnitsFuzzer     H.264 and HEVC access units, Annex B and length-prefixed
#   MovieDemuxerFuzzer   MPEG-4 movies: H.264 + AAC, HEVC, index first, sound only
set -eu
root=$(cd "$(dirname "$0")" && pwd)
units=$root/corpus/CodecUnitsFuzzer
movies=$root/corpus/MovieDemuxerFuzzer
mkdir -p "$units" "$movies"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

picture="testsrc=s=64x48:r=30:d=0.1"
tone="sine=frequency=440:sample_rate=44100:duration=0.1"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "$picture" -c:v libx264 -preset veryfast -g 2 -bf 0 -pix_fmt yuv420p -f h264 "$units/h264.annexb"
ff -f lavfi -i "$picture" -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=2:bframes=0 \
  -pix_fmt yuv420p -f hevc "$units/hevc.annexb"
# Every unit behind a four-byte start code, as phones send them (the
# encoders use three-byte ones inside an access unit), and the same units
# behind four-byte lengths, as samples hold them.
python3 - "$units" <<'PY'
import re, sys
folder = sys.argv[1]
for name in ("h264", "hevc"):
    data = open(f"{folder}/{name}.annexb", "rb").read()
    units = [u.rstrip(b"\0") for u in re.split(b"\0\0\1", data) if u.rstrip(b"\0")]
    open(f"{folder}/{name}.annexb", "wb").write(b"".join(b"\0\0\0\1" + u for u in units))
    open(f"{folder}/{name}.lengths", "wb").write(b"".join(len(u).to_bytes(4, "big") + u for u in units))
PY

h264="-c:v libx264 -preset veryfast -g 2 -bf 1 -pix_fmt yuv420p"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" $h264 -c:a aac -b:a 32k "$movies/h264.mp4"
ff -f lavfi -i "$picture" -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=2:bframes=1 \
  -tag:v hvc1 -pix_fmt yuv420p "$movies/hevc.mp4"
ff -i "$movies/h264.mp4" -c copy -movflags +faststart "$movies/faststart.mp4"
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.1" -ac 2 -c:a aac -b:a 32k -vn "$movies/audio-only.m4a"
