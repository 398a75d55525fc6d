#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 20) from its seed corpus in fuzz/corpus/<name>/.
# An input that takes longer than FUZZ_INPUT_SECONDS (default 5) fails the run
# like a crash: every target answers a hostile peer's message, and one that
# spins on it holds up everything behind it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
input_seconds=${FUZZ_INPUT_SECONDS:-5}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEL_BUILD_FUZZ=ON -DVEL_BUILD_TESTS=OFF -DVEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
# Only the fuzzers and the libraries they link, not the application.
cmake --build build-fuzz --target fuzzers -j "$(nproc)"
shopt -s nullglob
for f in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  log="$work.log"
  if ! "$f" -max_total_time="$seconds" -timeout="$input_seconds" -max_len=65536 -print_final_stats=1 "$work" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name failed" >&2
    exit 1
  fi
  grep -E "^(#|stat::number_of_executed_units)" "$log" | tail -n 2
  rm -rf "$work" "$log"
done
