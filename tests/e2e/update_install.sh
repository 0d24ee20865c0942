# The update install against a fake release server that offers a newer build of this server
# ($KARVO_NEXT_BINARY, the same program reporting 0.1.0.000066): every failing stage first,
# then the install that restarts into the new version on the same port. The server under test
# is started from its build folder; the install goes into the data directory's bin.
source "$E2E_HERE/release_peer.sh"
[ -x "${KARVO_NEXT_BINARY:-}" ] || { e2e_fail "KARVO_NEXT_BINARY is not set"; return; }
release_setup || return
new=0.1.0.000066

data="$E2E_TMP/data"
mkdir -p "$data"
release_answers "{\"/latest/version\": $(text_answer "$new")}"
release_start || return
e2e_start "$data" || return
http GET /api/update
arch="$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["variant"])' "$HTTP_BODY")"
package="linux-$arch.tar.gz"

# The package, its executable inside a folder of the tar: a stand-in that runs the newer build
# where it lies, since a sanitizer build is larger than the 128 MiB an executable entry may be.
mkdir -p "$E2E_TMP/pkg/release"
printf '#!/bin/sh\nexec %s "$@"\n' "'$KARVO_NEXT_BINARY'" >"$E2E_TMP/pkg/release/karvo"
chmod 755 "$E2E_TMP/pkg/release/karvo"
tar -C "$E2E_TMP/pkg" -czf "$E2E_TMP/$package" release/karvo || e2e_fail "cannot pack"
digest="$(sha256sum "$E2E_TMP/$package" | cut -d ' ' -f 1)"
file_answer="{\"file\": \"$E2E_TMP/$package\", \"headers\": {\"Content-Type\": \"application/gzip\"}}"

# Sets the checksum list and the package answer.
serve() {
    release_answers "{\"/latest/version\": $(text_answer "$new"),
        \"/$new/SHA256SUMS\": $(text_answer "$1"), \"/$new/$package\": $2}"
}

# Starts an install and waits until it failed; the stage word is in $stage.
install_fails() {
    api POST /api/update/install ''
    expect_eq "install accepted ($1)" "202" "$HTTP_STATUS"
    expect_eq "first phase ($1)" "downloading" "$(offer_field phase)"
    stage=""
    wait_for 60 failed_now || e2e_fail "install did not fail ($1): $HTTP_BODY"
    expect_eq "stage word ($1)" "$1" "$stage"
    expect_contains "failure line ($1)" "$(cat "$E2E_TMP/err")" "update $new: failed ($1)"
}

failed_now() {
    http GET /api/update
    [ "$(offer_field phase)" = failed ] && stage="$(offer_field error)"
}

wait_for 90 grep -q "update $new available" "$E2E_TMP/out" ||
    e2e_fail "no announcement: $(cat "$E2E_TMP/out" "$E2E_TMP/err")"

serve "$(printf '%064d  %s' 0 "$package")" "$file_answer"
install_fails checksum
[ -z "$(ls -A "$data/bin" 2>/dev/null)" ] || e2e_fail "a bad digest wrote to bin: $(ls -A "$data/bin")"

serve "$digest  linux-other.tar.gz" "$file_answer"
install_fails package

serve "$digest  $package" '{"status": 404}'
install_fails download

serve "$digest *$package" \
    "{\"status\": 302, \"headers\": {\"Location\": \"https://10.77.0.3:8443/$new/$package\"}}"
install_fails download
[ -z "$(ls -A "$data/bin" 2>/dev/null)" ] || e2e_fail "a failed download wrote to bin"

# The real thing: an older installed version is removed, the process becomes the new version.
mkdir -p "$data/bin"
echo old >"$data/bin/karvo-0.0.9.000001"
serve "$digest  $package" "$file_answer"
pid="$E2E_PID"
api POST /api/update/install ''
expect_eq "install accepted" "202" "$HTTP_STATUS"
expect_eq "downloading" "downloading" "$(offer_field phase)"
wait_for 120 grep -q "update $new: restarting into $data/bin/karvo-$new" "$E2E_TMP/out" ||
    e2e_fail "no restart: $(cat "$E2E_TMP/out" "$E2E_TMP/err")"
# The running version, not the offer's (which names the new version too): only the new image
# says it, so a stop sent after this reaches the process that will act on it.
new_version() {
    http GET /api/update
    [ "$HTTP_STATUS" = 200 ] && [ "$(running_version)" = "$new" ]
}
running_version() {
    python3 -c 'import json, sys; print(json.loads(sys.argv[1])["version"])' "$HTTP_BODY"
}
wait_for 120 new_version || e2e_fail "the new version does not answer: $HTTP_BODY $(cat "$E2E_TMP/err")"
kill -0 "$pid" 2>/dev/null || e2e_fail "the process did not replace itself"
expect_eq "bin after the install" "current karvo-$new" "$(ls "$data/bin" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "current" "$new" "$(cat "$data/bin/current")"
case "$(cat "$E2E_TMP/release.log")" in
    *"Host: 10.77.0.3"*) e2e_fail "the redirect to another host was followed" ;;
esac
