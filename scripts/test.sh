#!/usr/bin/env bash
# The one command that installs, builds and runs every test.
#
# One build serves every test: compiled with AddressSanitizer and
# UndefinedBehaviorSanitizer, so each test runs once and a memory error, a leak
# or undefined behaviour fails it as surely as a wrong answer. It is built with
# clang in unity batches, without optimisation and with line tables only: the
# build is most of the time this takes, and the tests wait on sockets, X and
# child processes far more than they compute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build-test}
CC=${CC:-clang} CXX=${CXX:-clang++} BUILD_DIR=$build_dir BUILD_TYPE=Check bash scripts/build.sh \
  -DVEL_SANITIZE=ON -DVEL_UNITY=ON -DVEL_TEST_PCH=ON -DVEL_BUILD_BENCH=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure --timeout 600
