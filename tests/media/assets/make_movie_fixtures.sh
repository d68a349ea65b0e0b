#!/bin/sh
# Writes the movies the asset tests read into the folder given as $1: 3 s of
# 320x240 at 30 frames per second whose top row of eight 40x40 blocks spells
# the frame number in binary (bit i is block i from the left: white is 1),
# over a moving background, with a 440 Hz tone:
#   h264.mp4, hevc.mp4     video (with B-frames) and 44.1 kHz mono AAC
#   faststart.mp4          h264.mp4 with its index ahead of the media data
#   video-only.mp4         the H.264 video without sound
#   audio-only.mp4         48 kHz stereo AAC without video
#   fragmented.mp4         88 frames (2.9333 s) of H.264 without B-frames or
#                          sound, written as fragments after an empty index
#                          the way recordings are: its length is known only
#                          in the track's 1/90000 s, not in whole nanoseconds
# Each file is written aside and renamed into place, so a reader never sees
# half a file.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d "$out/.making-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

bits="if(mod(floor(N/pow(2,floor(X/40))),2),235,16)"
picture="nullsrc=s=320x240:r=30:d=3,format=yuv420p,geq=lum='if(lt(Y,40),$bits,40+mod(X+2*Y+4*N,160))':cb='if(lt(Y,20),128,128+30*sin(X/9+N/7))':cr='if(lt(Y,20),128,128+30*cos(Y/7+N/5))'"
tone="sine=frequency=440:sample_rate=44100:duration=3"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

h264="-c:v libx264 -preset veryfast -g 30 -bf 2 -pix_fmt yuv420p"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" $h264 -c:a aac -b:a 96k "$tmp/h264.mp4"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -c:v libx265 -preset ultrafast \
  -x265-params log-level=error:keyint=30:bframes=2 -tag:v hvc1 -pix_fmt yuv420p -c:a aac -b:a 96k "$tmp/hevc.mp4"
ff -i "$tmp/h264.mp4" -c copy -movflags +faststart "$tmp/faststart.mp4"
ff -f lavfi -i "$picture" $h264 -an "$tmp/video-only.mp4"
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -ac 2 -c:a aac -b:a 128k -vn "$tmp/audio-only.mp4"
ff -f lavfi -i "$picture" -frames:v 88 -c:v libx264 -preset veryfast -g 30 -bf 0 -pix_fmt yuv420p -an \
  -video_track_timescale 90000 -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 \
  "$tmp/fragmented.mp4"

for f in "$tmp"/*.mp4; do mv -f "$f" "$out/"; done
