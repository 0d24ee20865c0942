# Shared by the update checks: a fake release server in the peer namespace, HTTPS on
# 10.77.0.2:8443 (and 10.77.0.3, another host on the same peer) with a certificate from a test CA
# that the server trusts through SSL_CERT_FILE. Its answers are $E2E_TMP/answers.json.
#
#   release_setup                 the peer, the certificates, the server, and E2E_ENV pointing
#                                 the update check at it
#   release_answers JSON          replaces the answers (a JSON object of path -> answer)
#   text_answer BODY              one plain-text answer as JSON
#   offer_field NAME              the member NAME of the offer in $HTTP_BODY ("null" for none)

RELEASE_BASE="https://10.77.0.2:8443"
RELEASE_CERTS="$E2E_TMP/certs"

release_setup() {
    peer_setup || return 1
    peer ip addr add 10.77.0.3/24 dev veth-peer || { e2e_fail "cannot add 10.77.0.3"; return 1; }
    mkdir -p "$RELEASE_CERTS"
    (
        cd "$RELEASE_CERTS" &&
            openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
                -subj "/CN=Karvo Test CA" 2>/dev/null &&
            openssl req -newkey rsa:2048 -nodes -keyout release.key -out release.csr \
                -subj "/CN=release" 2>/dev/null &&
            printf 'subjectAltName=IP:10.77.0.2,IP:10.77.0.3\n' >release.ext &&
            openssl x509 -req -in release.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
                -out release.pem -days 2 -extfile release.ext 2>/dev/null &&
            openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 \
                -subj "/CN=self" -addext "subjectAltName=IP:10.77.0.2" 2>/dev/null
    ) || { e2e_fail "cannot make the test certificates"; return 1; }
    echo '{}' >"$E2E_TMP/answers.json"
    E2E_ENV=(KARVO_UPDATE_CHECK=on KARVO_RELEASE_BASE="$RELEASE_BASE"
        SSL_CERT_FILE="$RELEASE_CERTS/ca.pem")
}

release_start() {
    local cert="${1:-release}"
    peer_start release http --port 8443 --answers "$E2E_TMP/answers.json" \
        --tls "$RELEASE_CERTS/$cert.pem" "$RELEASE_CERTS/$cert.key"
}

release_answers() {
    printf '%s\n' "$1" >"$E2E_TMP/answers.json.new" &&
        mv "$E2E_TMP/answers.json.new" "$E2E_TMP/answers.json"
}

text_answer() {
    python3 -c 'import json, sys; print(json.dumps({"body": sys.argv[1],
        "headers": {"Content-Type": "text/plain"}}))' "$1"
}

offer_field() {
    python3 -c 'import json, sys
u = json.loads(sys.argv[2])["update"]
print("null" if u is None else json.dumps(u.get(sys.argv[1])).strip("\""))' "$1" "$HTTP_BODY"
}

# The number of requests for PATH in the release server's log.
release_requests() {
    python3 -c 'import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    if json.loads(line)["request"].split(" ")[1] == sys.argv[2]:
        n += 1
print(n)' "$E2E_TMP/release.log" "$1"
}
