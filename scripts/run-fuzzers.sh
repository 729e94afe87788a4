#!/usr/bin/env bash
# Runs every fuzz target as a real libFuzzer binary for a fixed time each, starting from its checked-in corpus
# (new finds go to a scratch folder, not into the tree). Needs clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCORVALIND_FUZZERS=ON
#   cmake --build build-fuzz --target corvalind_fuzzers
#   scripts/run-fuzzers.sh build-fuzz 60
# Prints each target's executions and whether it found anything; the exit status is 1 after a finding.
set -uo pipefail

build_dir=${1:-build-fuzz}
seconds=${2:-60}
corpus_root=$(cd "$(dirname "$0")/../tests/fuzz/corpus" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for binary in "$build_dir"/tests/fuzz/fuzz_*; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary"); name=${name#fuzz_}
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$scratch/$name-" \
    "$scratch/$name" "$corpus_root/$name" >"$log" 2>&1
  code=$?
  runs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || echo "?")
  if [ $code -eq 0 ]; then
    echo "$name: $runs executions, nothing found"
  else
    echo "$name: FOUND after ${runs} executions (see below)"; tail -n 30 "$log"; status=1
    cp "$scratch/$name"-* . 2>/dev/null || true
  fi
done
exit $status
