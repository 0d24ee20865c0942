# Start-up of the real binary: banner, fresh data directory, restart, fatal lines, the guard.

version="$("$KARVO_BINARY" --version)"
version="${version#karvo }"
data="$E2E_TMP/data"

# A fresh start: the banner (only loopback here, bound to loopback, so no URL line), the files.
e2e_start "$data" || return 1
expect_eq "banner" "KARVO $version

data $data

Discovering environment...

discover mdns, ssdp, neighbor, ws-discovery
update check off" "$(cat "$E2E_TMP/out")"
expect_eq "nothing on standard error" "" "$(cat "$E2E_TMP/err")"
expect_file "$data/karvo.db"
expect_dir "$data/themes"
expect_dir "$data/locales"
expect_file "$data/tips.json"
first_run_at="$(grep -o '"first_run_at": *"[^"]*"' "$data/tips.json")"
[ -n "$first_run_at" ] || e2e_fail "tips.json has no first_run_at: $(cat "$data/tips.json")"
expect_eq "service catalog seeded" "39|39|0" \
    "$(sqlite3 "$data/karvo.db" 'SELECT count(*), sum(seed), sum(decided) FROM service_catalog')"

# The guard: an unknown Host is misdirected; the bound address with its port passes.
http GET /api/state -H "Host: evil.example:$E2E_PORT"
expect_eq "unknown Host" 421 "$HTTP_STATUS"
http GET /api/state -H "Host: localhost:$E2E_PORT"
expect_eq "localhost passes the guard" 200 "$HTTP_STATUS"
http GET /api/state
expect_eq "GET /api/state" 200 "$HTTP_STATUS"
expect_contains "fresh state keys" "$HTTP_BODY" '"ambiguities":[],"bookmarks":[],"capabilities":[]'
e2e_stop

# A restart keeps the database and is not a first run.
sqlite3 "$data/karvo.db" \
    "INSERT INTO device_names (key, name, updated_at) VALUES ('e2e', 'kept', '2024-01-01T00:00:00Z')"
e2e_start "$data" || return 1
expect_eq "row kept over a restart" "kept" \
    "$(sqlite3 "$data/karvo.db" "SELECT name FROM device_names WHERE key = 'e2e'")"
expect_eq "first run time kept" "$first_run_at" \
    "$(grep -o '"first_run_at": *"[^"]*"' "$data/tips.json")"
expect_eq "catalog not seeded twice" "39" \
    "$(sqlite3 "$data/karvo.db" 'SELECT count(*) FROM service_catalog')"
e2e_stop

# A world store that cannot be opened: one line, status 1, nothing served.
blocked="$E2E_TMP/blocked"
mkdir -p "$blocked/karvo.db"
e2e_run "$blocked"
expect_eq "fatal open status" 1 "$?"
err="$(cat "$E2E_TMP/err")"
expect_contains "fatal open line" "$err" "open $blocked/karvo.db: "
expect_eq "one line" 1 "$(printf '%s\n' "$err" | wc -l)"
expect_eq "no banner after a fatal open" "" "$(cat "$E2E_TMP/out")"

# A port that is taken: the listen line after the banner, status 1.
e2e_start "$data" || return 1
e2e_run "$E2E_TMP/second"
expect_eq "taken port status" 1 "$?"
expect_eq "listen line" "listen 127.0.0.1:$E2E_PORT: Address already in use" \
    "$(cat "$E2E_TMP/err")"
e2e_stop
