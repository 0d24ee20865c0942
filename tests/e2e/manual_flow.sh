# A manual observation through the real server: events, views, resolve, launch, and a restart.

data="$E2E_TMP/data"
e2e_start "$data" || return 1

http GET /api/state
expect_eq "GET /api/state" 200 "$HTTP_STATUS"
expect_contains "fresh state" "$HTTP_BODY" '"ambiguities":[],"bookmarks":[],"capabilities":[]'
expect_contains "no update pending" "$HTTP_BODY" '"update":null,"version":"'

# Listen to the change stream while the observation is recorded.
events="$E2E_TMP/events"
curl -s -N --max-time 8 "http://127.0.0.1:$E2E_PORT/api/events" >"$events" &
listener=$!
for _ in $(seq 50); do grep -q '"kind":"ready"' "$events" 2>/dev/null && break; sleep 0.1; done
expect_contains "ready frame" "$(cat "$events")" 'event: state'

api POST /api/observations/manual '{"label":"NAS","mac":"a8:bb:cc:dd:ee:01","endpoint":"smb://127.0.0.2/share"}'
expect_eq "POST /api/observations/manual" 200 "$HTTP_STATUS"
observation="$(printf '%s' "$HTTP_BODY" | sed -n 's/.*"observation_id":"\([0-9]*\)".*/\1/p')"
revision="$(printf '%s' "$HTTP_BODY" | sed -n 's/.*"revision":\([0-9]*\).*/\1/p')"
[ -n "$observation" ] && [ -n "$revision" ] || e2e_fail "manual answer: $HTTP_BODY"

for _ in $(seq 50); do grep -q 'capability.upsert' "$events" && break; sleep 0.1; done
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null
frames="$(cat "$events")"
for kind in observation.recorded entity.upsert capability.upsert; do
    expect_contains "event $kind" "$frames" "\"kind\":\"$kind\""
done
other_revisions="$(grep -o '"revision":[0-9]*' "$events" | sort -u | grep -v ":$revision\$" | wc -l)"
expect_eq "the notices carry one revision (besides ready)" 1 "$other_revisions"

# The same body again names the same observation.
api POST /api/observations/manual '{"label":"NAS","mac":"a8:bb:cc:dd:ee:01","endpoint":"smb://127.0.0.2/share"}'
expect_contains "same observation" "$HTTP_BODY" "\"observation_id\":\"$observation\""

http GET /api/capabilities
expect_eq "GET /api/capabilities" 200 "$HTTP_STATUS"
expect_contains "capability listed" "$HTTP_BODY" '"url":"smb://127.0.0.2:445/share"'
capability="$(printf '%s' "$HTTP_BODY" | grep -o '"id":"[0-9]*"' | head -1 | sed 's/[^0-9]//g')"

http GET '/api/resolve?q=nas'
expect_eq "GET /api/resolve" 200 "$HTTP_STATUS"
expect_contains "resolve hit" "$HTTP_BODY" "\"capability_id\":\"$capability\""

api POST /api/launches "{\"capability_id\":\"$capability\"}"
expect_eq "POST /api/launches" '200 {"scheme":"smb","url":"smb://127.0.0.2:445/share"}' \
    "$HTTP_STATUS $HTTP_BODY"

# Once the observation's row is saved, a hard kill loses nothing.
for _ in $(seq 100); do
    [ "$(sqlite3 "$data/karvo.db" "SELECT count(*) FROM observations WHERE id = '$observation'" 2>/dev/null)" = 1 ] && break
    sleep 0.1
done
kill -9 "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=""
e2e_start "$data" || return 1
# The listener answers before the world is read back; the announcement follows the read.
wait_for 30 grep -q '✓ NAS' "$E2E_TMP/out" ||
    e2e_fail "entity announced after the restart: $(cat "$E2E_TMP/out" "$E2E_TMP/err")"
http GET /api/capabilities
expect_contains "capability kept over a restart" "$HTTP_BODY" '"url":"smb://127.0.0.2:445/share"'

api POST "/api/observations/$observation/retract" '{}'
expect_eq "retract" 200 "$HTTP_STATUS"
api POST "/api/observations/12a/retract" '{}'
expect_eq "retract bad id" '400 {"error":"bad id"}' "$HTTP_STATUS $HTTP_BODY"
e2e_stop
