#!/usr/bin/env bash
# Our LZFSE codec against a reference command-line tool on one file: encode
# and decode times (median of ROUNDS runs of each program, start-up and file
# I/O included for both), stream sizes, and whether each decoder reads the
# other's stream back to the same bytes. The reference tool is whatever
# $LZFSE_REFERENCE names, called as `-encode|-decode -i IN -o OUT`; without
# it only our own figures are printed. Builds nothing: it expects
# $BUILD_DIR/bin/lzfse-codec (default BUILD_DIR=build). PIN names the cores
# every run is held to (taskset -c), so both tools meet the same machine; the
# processor time of the runs (user and system, medians from GNU time) is
# printed under the wall times, since a loaded machine stretches those alone.
# bench/lzfse_sample.py makes a reproducible file of mixed text and binary.
#   LZFSE_REFERENCE=/path/to/tool ROUNDS=5 PIN=2,3 bench/lzfse_vs_reference.sh FILE
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 FILE   (FILE: the plain bytes to compress)" >&2
  exit 2
fi
input=$(realpath "$1")
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
rounds=${ROUNDS:-5}
ours_bin="$build_dir/bin/lzfse-codec"
if [ ! -x "$ours_bin" ]; then
  echo "missing: $ours_bin (ninja -C $build_dir lzfse-codec)" >&2
  exit 1
fi
reference=${LZFSE_REFERENCE:-}
if [ -n "$reference" ] && ! command -v "$reference" > /dev/null; then
  echo "LZFSE_REFERENCE=$reference is not a program that can be run" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# What every timed run is started through: GNU time appending the run's user
# and system seconds to $work/cpu, and taskset when PIN is set.
prefix=()
if [ -x /usr/bin/time ]; then prefix=(/usr/bin/time -a -o "$work/cpu" -f "%U %S"); fi
if [ -n "${PIN:-}" ]; then prefix+=(taskset -c "$PIN"); fi

# Runs the command ROUNDS times through the prefix (its last argument);
# prints the median wall time in milliseconds.
time_ms() {
  local times=() start end
  for _ in $(seq "$rounds"); do
    start=$(date +%s%N)
    "$@" "${prefix[@]}"
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
  done
  printf '%s\n' "${times[@]}" | median | awk '{printf "%.2f", $1 / 1000}'
}

# The median user and system times of the runs timed since the last call.
cpu_ms() {
  if [ -s "$work/cpu" ]; then
    printf 'user %s ms, sys %s ms' "$(cut -d' ' -f1 "$work/cpu" | median | awk '{printf "%.0f", $1 * 1000}')" \
      "$(cut -d' ' -f2 "$work/cpu" | median | awk '{printf "%.0f", $1 * 1000}')"
  else
    printf 'no processor times (GNU time is missing)'
  fi
  : > "$work/cpu"
}

# Each takes the prefix to start its program through after its own arguments.
ours_encode() { "$@" "$ours_bin" encode < "$input" > "$work/ours.lzfse"; }
ours_decode() {
  local in=$1 out=$2
  shift 2
  "$@" "$ours_bin" decode < "$in" > "$out"
}
ref_encode() { "$@" "$reference" -encode -i "$input" -o "$work/ref.lzfse"; }
ref_decode() {
  local in=$1 out=$2
  shift 2
  "$@" "$reference" -decode -i "$in" -o "$out"
}

mb_per_s() { awk -v bytes="$1" -v ms="$2" 'BEGIN {printf "%.1f", (ms > 0) ? bytes / ms / 1000 : 0}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", (b > 0) ? a / b : 0}'; }

# One line of figures: name, stream size, encode and decode milliseconds.
report() {
  printf '%-10s %10d bytes (%s of the input), encode %8s ms (%s MB/s), decode %8s ms (%s MB/s)\n' "$1:" "$2" \
    "$(ratio "$2" "$plain_size")" "$3" "$(mb_per_s "$plain_size" "$3")" "$4" "$(mb_per_s "$plain_size" "$4")"
}

plain_size=$(stat -c %s "$input")
printf 'input: %s, %d bytes\n' "$input" "$plain_size"

: > "$work/cpu"
ours_enc_ms=$(time_ms ours_encode)
ours_enc_cpu=$(cpu_ms)
ours_dec_ms=$(time_ms ours_decode "$work/ours.lzfse" "$work/ours.out")
ours_dec_cpu=$(cpu_ms)
ours_size=$(stat -c %s "$work/ours.lzfse")
cmp -s "$input" "$work/ours.out" || { echo "our decoder did not give back the input from our own stream" >&2; exit 1; }
report vellora "$ours_size" "$ours_enc_ms" "$ours_dec_ms"
printf '           encode %s; decode %s\n' "$ours_enc_cpu" "$ours_dec_cpu"

if [ -z "$reference" ]; then
  echo "skipped the comparison with a reference encoder: LZFSE_REFERENCE is not set (name its command-line tool there to compare)"
  exit 0
fi

ref_enc_ms=$(time_ms ref_encode)
ref_enc_cpu=$(cpu_ms)
ref_dec_ms=$(time_ms ref_decode "$work/ref.lzfse" "$work/ref.out")
ref_dec_cpu=$(cpu_ms)
ref_size=$(stat -c %s "$work/ref.lzfse")
cmp -s "$input" "$work/ref.out" || { echo "the reference tool did not give back the input from its own stream" >&2; exit 1; }
report reference "$ref_size" "$ref_enc_ms" "$ref_dec_ms"
printf '           encode %s; decode %s\n' "$ref_enc_cpu" "$ref_dec_cpu"

# Each side must read the other's stream.
status=0
ours_decode "$work/ref.lzfse" "$work/cross-ours.out"
if cmp -s "$input" "$work/cross-ours.out"; then echo "our decoder reads the reference stream: yes"; else echo "our decoder reads the reference stream: NO"; status=1; fi
if ref_decode "$work/ours.lzfse" "$work/cross-ref.out" && cmp -s "$input" "$work/cross-ref.out"; then
  echo "the reference decoder reads our stream: yes"
else
  echo "the reference decoder reads our stream: NO"
  status=1
fi
printf 'size ours / reference %s, encode time ours / reference %s, decode time ours / reference %s\n' \
  "$(ratio "$ours_size" "$ref_size")" "$(ratio "$ours_enc_ms" "$ref_enc_ms")" "$(ratio "$ours_dec_ms" "$ref_dec_ms")"
exit "$status"
