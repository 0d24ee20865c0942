# Skin imports under load: a burst of imports leaves the rest of the server answering, and a
# pack whose entries lie about their size is refused without inflating them; a database file
# removed under the running server turns the next change into an error instead of a lost save.

data="$E2E_TMP/data"
packs="$E2E_TMP/packs"
mkdir -p "$packs"

# Skin packs with several entries of about a mebibyte each (within every limit), so that each
# import inflates megabytes; and one whose 64 entries declare 100,000 bytes but inflate to a
# mebibyte of zeros each, with the right checksums.
python3 - "$packs" "$E2E_HERE/../../web/skins/moss.json" <<'PY' || { e2e_fail "cannot build the packs"; return 1; }
import json, random, struct, sys, zipfile
out = sys.argv[1]
random.seed(76)
svg = "<svg xmlns='http://www.w3.org/2000/svg'></svg>"
base = json.load(open(sys.argv[2]))
def theme(skin_id):
    return json.dumps(dict(base, id=skin_id, name=skin_id, patterns=base["patterns"][:1]))
filler = "".join(random.choice("acgt") for _ in range(1 << 20))
for n in range(1, 17):
    with zipfile.ZipFile(f"{out}/load-{n}.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("theme.json", theme(f"load-{n}"))
        z.writestr("patterns/arcs.svg", svg)
        for i in range(6):
            z.writestr(f"extra/{i}.txt", filler[i:] + filler[:i])
with zipfile.ZipFile(f"{out}/lying.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("theme.json", theme("lying"))
    z.writestr("patterns/arcs.svg", svg)
    for i in range(62):
        z.writestr(f"pad/{i}", bytes(1 << 20))
raw = bytearray(open(f"{out}/lying.zip", "rb").read())
at = raw.find(b"PK\x01\x02")
while at != -1:
    name_len = struct.unpack_from("<H", raw, at + 28)[0]
    if raw[at + 46:at + 46 + name_len].startswith(b"pad/"):
        struct.pack_into("<I", raw, at + 24, 100000)
        local = struct.unpack_from("<I", raw, at + 42)[0]
        struct.pack_into("<I", raw, local + 22, 100000)
    at = raw.find(b"PK\x01\x02", at + 4)
open(f"{out}/lying.zip", "wb").write(raw)
PY

import_pack() {
    curl -s --max-time 120 -o "$packs/$1.answer" -w '%{http_code}' -X POST \
        -H 'x-karvo-request: 1' -H 'content-type: application/zip' \
        --data-binary "@$packs/$1.zip" "http://127.0.0.1:$E2E_PORT/api/projections/start-page/skins" \
        >"$packs/$1.status"
}

e2e_start "$data" || return 1

http POST /api/projections/start-page/skins -H 'x-karvo-request: 1' \
    -H 'content-type: application/zip' --data-binary "@$packs/lying.zip"
expect_eq "entries larger than declared" 400 "$HTTP_STATUS"
expect_eq "entries larger than declared: message" '{"error":"无法读取条目"}' "$HTTP_BODY"

# Sixteen imports at once; meanwhile the state keeps answering. The bound is generous: only an
# import holding a thread every other request needs gets near it.
imports=()
for n in $(seq 1 16); do
    import_pack "load-$n" &
    imports+=($!)
done
for round in 1 2 3 4 5; do
    state="$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$E2E_PORT/api/state")"
    expect_eq "GET /api/state during the imports (round $round)" 200 "$state"
done
# Only the imports: a bare wait would wait for the server too.
wait "${imports[@]}"
for n in $(seq 1 16); do
    expect_eq "import load-$n" 200 "$(cat "$packs/load-$n.status")"
done
http GET /api/projections/start-page/skins
for n in $(seq 1 16); do
    expect_contains "skin load-$n listed" "$HTTP_BODY" "\"id\":\"load-$n\""
done
expect_eq "no staged files left behind" "" "$(find "$data/themes" -maxdepth 1 -name '.*' -print)"

# The database file removed under the running server: a change it cannot keep answers 500, and
# standard error says why.
rm "$data/karvo.db"
api POST /api/observations/manual '{"label":"Unsaved"}'
expect_eq "change after the database was removed" 500 "$HTTP_STATUS"
expect_contains "the removal named" "$(cat "$E2E_TMP/err")" "已被删除"
e2e_stop
