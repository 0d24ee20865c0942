#!/bin/bash
# seed-world writes a loadable world, the same one for the same seed, and never overwrites a
# database. Usage: seed_world_smoke.sh SEED_WORLD
set -u
seed="$1"
tmp="$(mktemp -d /tmp/karvo-seed-smoke-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$seed" --devices 20 --seed 7 --out "$tmp/a" >"$tmp/a.out" || fail "first seeding"
"$seed" --devices 20 --seed 7 --out "$tmp/b" >/dev/null || fail "second seeding"
grep -q ' 0 entities' "$tmp/a.out" && fail "no entities: $(cat "$tmp/a.out")"
dump() { sqlite3 "$1" .dump; }
[ "$(dump "$tmp/a/karvo.db")" = "$(dump "$tmp/b/karvo.db")" ] || fail "same seed, other world"
[ "$(sqlite3 "$tmp/a/karvo.db" 'select count(*) from entities')" -gt 20 ] || fail "too few entities"

"$seed" --devices 20 --out "$tmp/a" 2>"$tmp/err" && fail "overwrote an existing database"
grep -q 'exists' "$tmp/err" || fail "unclear refusal: $(cat "$tmp/err")"
"$seed" --devices x --out "$tmp/c" 2>/dev/null && fail "accepted a bad device count"
echo ok
