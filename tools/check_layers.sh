#!/bin/sh
# Fails when a file includes a layer above its own. Each line of LAYERS is one layer, lowest
# first; folders on one line are peers and may include each other, so a line holds at most three
# folders that share nothing. A file may include its own layer and any layer below it. Tests may
# assemble any layers and are not checked.
set -eu
cd "$(dirname "$0")/.."

LAYERS='core/base
core/url core/json core/text
core/observe core/policy
core/facts
core/identity
core/world
core/resolve
core/store
core/catalog
core/codecs
src/platform src/async
src/http
src/actor
src/fetch
src/codecs
src/stores
src/names src/icons src/update
src/discovery src/control src/candidates
src/tips src/startpage
src/entries
src/bookmarks
src/api src/webui
src/app'

awk -v layers="$LAYERS" '
BEGIN {
    n = split(layers, lines, "\n")
    for (i = 1; i <= n; i++) {
        m = split(lines[i], names, " ")
        for (k = 1; k <= m; k++) rank[names[k]] = i
        if (m > 3) { printf "layer %d holds %d folders (at most three)\n", i, m; wide = 1 }
    }
    bad = wide ? 1 : 0
}
# The layer folder of a path: "core/x" or "src/x"; files right under src/ are the entry point.
function layer_of(path,    parts, count) {
    count = split(path, parts, "/")
    if (count < 3) return parts[1] "/" (count == 2 && parts[1] == "src" ? "app" : parts[2])
    return parts[1] "/" parts[2]
}
FNR == 1 {
    own = layer_of(FILENAME)
    skip = 0
    if (!(own in rank)) {
        printf "%s: folder %s is in no layer (add it to tools/check_layers.sh)\n", FILENAME, own
        bad = 1; skip = 1
    }
}
!skip && /^[ \t]*#[ \t]*include[ \t]*"(core|src)\// {
    line = $0
    target = line
    sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    to = layer_of(target)
    if (!(to in rank)) {
        printf "%s:%d: %s (unknown layer %s)\n", FILENAME, FNR, line, to; bad = 1
    } else if (rank[to] > rank[own]) {
        printf "%s:%d: %s (%s includes %s, a layer above it)\n", FILENAME, FNR, line, own, to
        bad = 1
    }
}
END { exit bad }
' $(find core src -name '*.hpp' -o -name '*.cpp' | sort)
