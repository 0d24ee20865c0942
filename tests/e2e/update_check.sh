# The release check against a fake release server: the announcement, its headers and the
# instance identifier; the switch; the update routes without an offer; the feature tips.
source "$E2E_HERE/release_peer.sh"
release_setup || return
release_answers "{\"/latest/version\": $(text_answer $' 0.1.0.000066 \r\n')}"
release_start || return

data="$E2E_TMP/data"
mkdir -p "$data"
e2e_start "$data" || return
# The first check comes 30 s after the start.
wait_for 90 grep -q 'update 0.1.0.000066 available' "$E2E_TMP/out" ||
    e2e_fail "no announcement: $(cat "$E2E_TMP/out" "$E2E_TMP/err")"
http GET /api/update
expect_eq "announced version" "0.1.0.000066" "$(offer_field version)"
expect_eq "announced phase" "available" "$(offer_field phase)"
expect_eq "one request" "1" "$(release_requests /latest/version)"
expect_eq "one announcement" "1" "$(grep -c 'update 0.1.0.000066 available' "$E2E_TMP/out")"
expect_file "$data/instance-id"
instance="$(cat "$data/instance-id")"
expect_eq "instance-id form" "1" \
    "$(grep -cE '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' "$data/instance-id")"
request="$(python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())["request"])' \
    "$E2E_TMP/release.log")"
expect_contains "user agent" "$request" $'User-Agent: karvo/0.1.0.000065 ('
expect_contains "instance header" "$request" $'X-Karvo-Instance: '"$instance"$'\r\n'
e2e_stop

# A second start keeps the identifier; an answer with a leading "v" changes nothing.
release_answers "{\"/latest/version\": $(text_answer 'v0.1.0.000067')}"
rm -f "$E2E_TMP/release.log" && touch "$E2E_TMP/release.log"
e2e_start "$data" || return
wait_for 90 test -s "$E2E_TMP/release.log" || e2e_fail "no second check"
sleep 1
http GET /api/update
expect_eq "a v-prefixed answer" "null" "$(offer_field version)"
expect_eq "instance-id kept" "$instance" "$(cat "$data/instance-id")"
expect_contains "same instance header" "$(cat "$E2E_TMP/release.log")" "X-Karvo-Instance: $instance"
e2e_stop

# Switched off: no offer, nothing to install; a body without "version" is refused first.
E2E_ENV+=(KARVO_UPDATE_CHECK=" Off ")
fresh="$E2E_TMP/fresh"
mkdir -p "$fresh"
e2e_start "$fresh" || return
http GET /api/update
expect_eq "no offer" "null" "$(python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])["update"]))' "$HTTP_BODY")"
expect_contains "running version" "$HTTP_BODY" '"version":"0.1.0.000065"'
api POST /api/update/install ''
expect_eq "install status" "409" "$HTTP_STATUS"
expect_contains "install refusal" "$HTTP_BODY" '"error":"unavailable"'
api POST /api/update/ignore '{"v":1}'
expect_eq "ignore status" "400" "$HTTP_STATUS"
expect_contains "ignore refusal" "$HTTP_BODY" '"error":"bad_request"'
expect_contains "ignore message" "$HTTP_BODY" '需要 version'
api POST /api/update/ignore '{"version":"0.1.0.000066"}'
expect_eq "ignore with nothing announced" "409" "$HTTP_STATUS"
expect_contains "stale" "$HTTP_BODY" '"error":"stale"'
[ -e "$fresh/instance-id" ] && e2e_fail "instance-id written while the check is off"

# Tips of a first start: the file, the list, the dismissal and its repetition.
expect_file "$fresh/tips.json"
tips_file="$(cat "$fresh/tips.json")"
expect_contains "first run time" "$tips_file" '"first_run_at": "'
expect_contains "nothing dismissed" "$tips_file" '"dismissed": []'
http GET /api/tips
expect_eq "tips status" "200" "$HTTP_STATUS"
expect_contains "discover tip" "$HTTP_BODY" '"id":"discover"'
expect_contains "until with an offset" "$HTTP_BODY" '+00:00"'
api POST /api/tips/nothing/dismiss ''
expect_eq "unknown tip" "404" "$HTTP_STATUS"
expect_eq "unknown tip body" '{"error":"unknown_tip"}' "$HTTP_BODY"
api POST /api/tips/discover/dismiss ''
expect_eq "dismiss status" "200" "$HTTP_STATUS"
expect_eq "dismiss answer" '{"tips":[]}' "$HTTP_BODY"
expect_contains "dismissal saved" "$(cat "$fresh/tips.json")" '"discover"'
before="$(stat -c %Y.%i "$fresh/tips.json")"
sleep 1
api POST /api/tips/discover/dismiss ''
expect_eq "dismiss again" '{"tips":[]}' "$HTTP_BODY"
expect_eq "not written again" "$before" "$(stat -c %Y.%i "$fresh/tips.json")"
http GET /api/state
expect_contains "state tips" "$HTTP_BODY" '"tips":[]'
expect_contains "state update" "$HTTP_BODY" '"update":null'
e2e_stop

# A save that cannot write: a folder where the temporary file goes (root ignores file modes).
blocked="$E2E_TMP/blocked"
mkdir -p "$blocked"
e2e_start "$blocked" || return
mkdir "$blocked/tips.json.tmp"
http GET /api/tips
expect_contains "tip before" "$HTTP_BODY" '"id":"discover"'
api POST /api/tips/discover/dismiss ''
expect_eq "failed save status" "500" "$HTTP_STATUS"
expect_contains "failed save names the file" "$HTTP_BODY" 'tips.json.tmp'
http GET /api/tips
expect_eq "dismissed in memory" '{"tips":[]}' "$HTTP_BODY"
