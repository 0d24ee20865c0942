# The real server under an ordinary stop, a hard kill, many descriptors, and a data directory
# that is read-only or full.

data="$E2E_TMP/data"
count_manual() {
    sqlite3 "$data/karvo.db" "SELECT count(*) FROM observations WHERE source = 'manual'"
}

# A low soft limit on descriptors is raised to the hard one.
ulimit -Sn 256
e2e_start "$data" || return 1
soft="$(awk '/^Max open files/ {print $4}' "/proc/$E2E_PID/limits")"
hard="$(awk '/^Max open files/ {print $5}' "/proc/$E2E_PID/limits")"
expect_eq "soft descriptor limit raised to the hard one" "$hard" "$soft"

# An answered change is already in the database: a kill right after the answer keeps it.
api POST /api/observations/manual '{"label":"Kept"}'
expect_eq "manual observation" 200 "$HTTP_STATUS"
kill -KILL "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=""
expect_eq "the answered observation survives a kill" 1 "$(count_manual)"

# An ordinary stop saves the world and ends with status 0.
for signal in TERM INT; do
    e2e_start "$data" || return 1
    api POST /api/observations/manual "{\"label\":\"Stop $signal\"}"
    expect_eq "manual observation before SIG$signal" 200 "$HTTP_STATUS"
    kill "-$signal" "$E2E_PID"
    wait "$E2E_PID"
    expect_eq "status after SIG$signal" 0 "$?"
    E2E_PID=""
    expect_eq "nothing on standard error after SIG$signal" "" "$(cat "$E2E_TMP/err")"
done
expect_eq "every observation kept" 3 "$(count_manual)"

# Runs the binary to its end on a fresh mount of its own ("$1" the mount options, "$2" the
# data directory) and lists what the directory holds afterwards in $E2E_TMP/list.
run_on_mount() {
    unshare -m -- bash -c '
        mount -t tmpfs -o "$1" karvo-e2e "$2" || exit 99
        env -u KARVO_E2E_IN_NETNS -u KARVO_RELEASE_BASE KARVO_UPDATE_CHECK=0 KARVO_OTA_BOOTED=1 \
            HOME="$3/home" "$4" --bind "127.0.0.1:$5" --data "$2" >"$3/out" 2>"$3/err"
        status=$?
        ls -A "$2" >"$3/list"
        exit $status' _ "$1" "$2" "$E2E_TMP" "$KARVO_BINARY" "$E2E_PORT"
}

# A read-only data directory is named as the cause.
mkdir -p "$E2E_TMP/ro"
run_on_mount ro "$E2E_TMP/ro"
expect_eq "status with a read-only data directory" 1 "$?"
expect_contains "read-only named" "$(cat "$E2E_TMP/err")" \
    "open $E2E_TMP/ro/karvo.db: unable to open database file: the data directory $E2E_TMP/ro is read-only"

# A start that fails on a full disk leaves no database behind.
mkdir -p "$E2E_TMP/full"
run_on_mount size=4k "$E2E_TMP/full"
expect_eq "status with a full disk" 1 "$?"
case "$(cat "$E2E_TMP/list")" in
    *karvo.db*) e2e_fail "a database was left behind: $(cat "$E2E_TMP/list")" ;;
esac
