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
# Light optimisation and line tables only: the build is most of a short run's
# time, and a crash's report needs no more than lines.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DVEL_BUILD_FUZZ=ON -DVEL_BUILD_TESTS=OFF -DVEL_BUILD_BENCH=OFF -DVEL_UNITY=ON \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined"
# Only the fuzzers and the libraries they link, not the application.
cmake --build build-fuzz --target fuzzers -j "$(nproc)"
shopt -s nullglob
# The targets run side by side, as many at once as there are cores: each is
# single-threaded, and one after another they would take ten times as long.
run_one() {
  local f=$1 name work log
  name=$(basename "$f")
  work=$(mktemp -d)
  log="$work.log"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if ! "$f" -max_total_time="$seconds" -timeout="$input_seconds" -max_len=65536 -print_final_stats=1 "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "== $name for ${seconds}s"
    tail -n 60 "$log"
    echo "fuzz: $name failed" >&2
    rm -rf "$work"
    return 1
  fi
  echo "== $name for ${seconds}s: $(grep -E "^stat::number_of_executed_units" "$log" | tail -n 1)"
  rm -rf "$work" "$log"
}
jobs_max=$(nproc)
pids=()
failed=0
for f in build-fuzz/fuzz/*_fuzz; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do sleep 0.5; done
  run_one "$f" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
