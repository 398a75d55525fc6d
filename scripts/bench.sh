#!/usr/bin/env bash
# Builds optimised and runs every benchmark: the Google Benchmark ones print
# medians of 5 runs, the load and latency programs print their own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-bench BUILD_TYPE=Release bash scripts/build.sh -DVEL_BUILD_TESTS=OFF
for b in build-bench/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  case "$(basename "$b")" in
    # A plain server for bench/http_vs_nginx.sh; it runs until killed.
    http_server_bench) ;;
    hub_load_bench | overlay_latency_bench | attack_bench | freeze_bench | usb_relay_bench | hotkey_latency_bench | library_import_bench | update_bench) "$b" ;;
    *) "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" ;;
  esac
done
