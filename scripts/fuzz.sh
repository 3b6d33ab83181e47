#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on) and runs each for
# ZELVO_FUZZ_SECONDS (30 by default), two at a time, from its committed seeds plus the corpus grown by earlier
# runs under ~/.cache/zelvo/fuzz-corpus. A crash, a sanitizer report or a broken property fails the target; the
# input that did it is left in the build tree's tests/fuzz/findings/. Ends with CTest's summary line and the
# number of inputs each target ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_APP=OFF -DZELVO_BUILD_FUZZERS=ON \
  -DZELVO_FUZZ_SECONDS="${ZELVO_FUZZ_SECONDS:-30}" -DCMAKE_CXX_FLAGS="$instrument" >/dev/null
cmake --build "$build" -j2 --target zelvo_fuzzers

status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?
# libFuzzer closes each run with "Done N runs in S second(s)".
awk '/^[0-9]+\/[0-9]+ Testing: / { target = $3 }
     /^Done [0-9]+ runs in [0-9]+ second/ { printf "%-34s %12d inputs in %s s\n", target, $2, $5 }' \
  "$build/Testing/Temporary/LastTest.log"
exit $status
