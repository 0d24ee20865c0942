#!/bin/sh
# Runs every libFuzzer target of a fuzz build for SECONDS seconds each, starting from the
# committed corpus (copied, so the run never writes into the tree). Fails on the first crash,
# leak or time-out; the input that caused it is left in BUILD/fuzz-artifacts/.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS
set -eu
build="$1"
seconds="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for corpus in "$here"/fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    work="$build/fuzz-work/$name"
    mkdir -p "$work"
    echo "== $name ($seconds s)"
    if ! "$build/fuzz/karvo-fuzz-$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$work" "$corpus" >"$build/fuzz-$name.log" 2>&1; then
        echo "FAIL: $name; see $build/fuzz-$name.log and $artifacts/" >&2
        tail -n 40 "$build/fuzz-$name.log" >&2
        status=1
    else
        grep -E 'stat::number_of_executed_units' "$build/fuzz-$name.log" || true
    fi
done
exit $status
