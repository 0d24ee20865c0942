#!/bin/bash
# The committed favicons are exactly what the generator draws.
# Usage: favicons_match.sh FAVICONS COMMITTED_FOLDER
set -u
tmp="$(mktemp -d /tmp/karvo-favicons-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "FAIL: generator" >&2; exit 1; }
[ "$(ls "$tmp" | wc -l)" -eq 11 ] || { echo "FAIL: not eleven images" >&2; exit 1; }
for f in "$tmp"/*; do
    cmp -s "$f" "$2/$(basename "$f")" || { echo "FAIL: $(basename "$f") differs; rerun tools/favicons" >&2; exit 1; }
done
