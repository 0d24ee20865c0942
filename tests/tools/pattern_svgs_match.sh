#!/bin/bash
# The committed pattern images are exactly what the generator draws.
# Usage: pattern_svgs_match.sh PATTERN_SVGS COMMITTED_FOLDER
set -u
tmp="$(mktemp -d /tmp/karvo-patterns-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "FAIL: generator" >&2; exit 1; }
[ "$(ls "$tmp" | wc -l)" -eq 12 ] || { echo "FAIL: not twelve images" >&2; exit 1; }
diff -r "$tmp" "$2" >/dev/null || { echo "FAIL: committed images differ; rerun tools/pattern_svgs" >&2; exit 1; }
