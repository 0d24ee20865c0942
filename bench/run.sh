#!/bin/bash
# Runs every benchmark of a built bench tree, bench/http.sh and bench/page.sh, and prints one table.
#
#   bench/run.sh [BUILD_DIR]     (default build-bench; `make bench` builds it and calls this)
#
# The worlds are seeded once into BUILD_DIR/bench-worlds (10,000 devices take minutes, since
# every report runs the presence pass over the whole world) and seeded again only when the
# generator's sources change; remove that folder to re-seed after a change of the engine.
# Times are wall-clock per operation; the column "10k÷1k" shows how a figure grows from 1,000
# to 10,000 devices (10 is linear; the target is at most about 12).
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$(realpath "${1:-$root/build-bench}")"
seed="$build/tools/seed-world"
worlds="$build/bench-worlds"
tmp="$(mktemp -d /tmp/karvo-bench-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

[ -x "$seed" ] || { echo "run.sh: no $seed; build with KARVO_BENCH=ON first" >&2; exit 1; }

for n in 100 1000 10000; do
    db="$worlds/$n/karvo.db"
    stale=0
    [ -f "$db" ] || stale=1
    for src in "$root"/tools/seed_world/*.cpp "$root"/tools/seed_world/*.hpp; do
        [ "$src" -nt "$db" ] && stale=1
    done
    if [ $stale = 1 ]; then
        echo "seeding $n devices into $worlds/$n ..." >&2
        rm -rf "${worlds:?}/$n"
        "$seed" --devices "$n" --out "$worlds/$n" >&2 || exit 1
    fi
done

status=0
for exe in "$build"/bench/*_bench; do
    [ -x "$exe" ] || continue
    echo "running $(basename "$exe") ..." >&2
    KARVO_BENCH_WORLDS="$worlds" "$exe" --benchmark_format=csv >"$tmp/$(basename "$exe").csv" \
        2>"$tmp/$(basename "$exe").err" || {
        echo "$(basename "$exe") failed: $(tail -n 5 "$tmp/$(basename "$exe").err")" >&2
        status=1
    }
done
echo "running http.sh ..." >&2
bash "$here/http.sh" "$build/src/karvo" "$seed" >"$tmp/http.tsv" || status=1
echo "running page.sh ..." >&2
bash "$here/page.sh" "$build/src/karvo" -- "$worlds" >"$tmp/page.tsv" || status=1

# Benchmark rows "name/N" become one line per name with a column per size.
awk -F'\t' -v OFS='\t' '
function human(ns) {
    if (ns >= 1e9) return sprintf("%.2f s", ns / 1e9)
    if (ns >= 1e6) return sprintf("%.2f ms", ns / 1e6)
    if (ns >= 1e3) return sprintf("%.1f µs", ns / 1e3)
    return sprintf("%.0f ns", ns)
}
FNR == 1 && FILENAME ~ /\.csv$/ { next }
FILENAME ~ /\.csv$/ {
    # name,iterations,real_time,cpu_time,time_unit,...,error_occurred,error_message
    n = split($0, f, ",")
    name = f[1]; gsub(/"/, "", name)
    size = name; sub(/.*\//, "", size); sub(/\/[^\/]*$/, "", name)
    scale = (f[5] == "ns") ? 1 : (f[5] == "us") ? 1e3 : (f[5] == "ms") ? 1e6 : 1e9
    if (!(name in seen)) { seen[name] = 1; order[++count] = name }
    if (f[9] == "true") { cell[name, size] = "error"; next }
    ns[name, size] = f[3] * scale
    cell[name, size] = human(f[3] * scale)
    next
}
{
    if (!($2 in seen)) { seen[$2] = 1; order[++count] = $2 }
    cell[$2, $1] = $3
}
END {
    print "| measure | 100 | 1,000 | 10,000 | 10k÷1k |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= count; i++) {
        name = order[i]
        ratio = ""
        if ((name, "1000") in ns && (name, "10000") in ns && ns[name, "1000"] > 0)
            ratio = sprintf("%.1f×", ns[name, "10000"] / ns[name, "1000"])
        printf "| %s | %s | %s | %s | %s |\n", name, cell[name, "100"], cell[name, "1000"],
            cell[name, "10000"], ratio
    }
}' "$tmp"/*.csv "$tmp/http.tsv" "$tmp/page.tsv"
exit $status
