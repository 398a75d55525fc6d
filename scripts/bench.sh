#!/usr/bin/env bash
# Builds optimised and runs every benchmark, printing medians of 5 runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-bench BUILD_TYPE=Release bash scripts/build.sh -DVEL_BUILD_TESTS=OFF
for b in build-bench/bench/*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
