#!/usr/bin/env bash
# scripts/run on the virtual room with a fresh configuration folder: it writes the room's
# starting settings once, says so in one line, and leaves them alone on the next run.
# Usage: run_first_run.sh <source folder> <build folder>; runs the program without a display.
set -uo pipefail
source=$1 build=$2
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$config" HOME="$config" KORVANE_AUDIO_HOST=Virtual \
    timeout 60 "$source/scripts/run" "$build" 2>/dev/null
}
file=$config/org.korvane.korvane/engine.kvn
fail() { echo "FAIL $*"; exit 1; }

first=$(run)
[[ $(grep -c '^run: first run on the virtual room' <<<"$first") == 1 ]] || fail "no one line about the first run: $first"
grep -qF "$file" <<<"$first" || fail "the line does not name $file: $first"
grep -q 'out_device: "Virtual:room"' "$file" || fail "no room settings in $file"
grep -q 'signal: Pink' "$file" || fail "no pink noise in $file"
before=$(cat "$file")

second=$(run)
grep -q '^run: first run' <<<"$second" && fail "the second run wrote again: $second"
[[ $(cat "$file") == "$before" ]] || fail "the second run changed $file"
echo ok
