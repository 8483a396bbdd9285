#!/usr/bin/env bash
# CPU time of veska-capture --mic and --system streaming for 30 seconds from a private
# PulseAudio server that plays a tone, against the 30 seconds of wall time.
#   bench/capture/run_capture_bench.sh build/release [seconds]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-30}
capture=$build/native/capture/veska-capture
player=$build/tests/e2e/capture/tone_player
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime" "$dir/home"
cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000
load-module module-null-sink sink_name=room rate=48000
load-module module-remap-source source_name=internal_mic master=room.monitor source_properties=device.form_factor=internal
set-default-sink speakers
set-default-source internal_mic
PA
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime PULSE_RUNTIME_PATH=$dir/runtime
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no \
  --high-priority=no --disable-shm=yes -F "$dir/default.pa" 2>/dev/null &
export PULSE_SERVER=unix:$dir/runtime/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1000 | "$player" speakers 440 0.5 >/dev/null &
sleep 1000 | "$player" room 440 0.5 >/dev/null &

for mode in --mic --system; do
  # Standard input stays open for the run; closing it ends the capture.
  mkfifo "$dir/in$mode"
  "$capture" $mode <"$dir/in$mode" >"$dir/out$mode" &
  pid=$!
  exec 3>"$dir/in$mode"
  sleep "$seconds"
  read -r -a stat </proc/$pid/stat
  ticks=$(getconf CLK_TCK)
  exec 3>&-
  wait $pid
  cpu=$(( stat[13] + stat[14] ))
  bytes=$(stat -c %s "$dir/out$mode")
  awk -v m="$mode" -v c="$cpu" -v t="$ticks" -v s="$seconds" -v b="$bytes" 'BEGIN {
    printf "%-9s cpu %.2f s over %d s = %.3f %% of one core; %.1f s of PCM\n",
           m, c / t, s, 100 * c / t / s, b / 48000 }'
done
