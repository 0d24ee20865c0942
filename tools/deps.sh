#!/bin/sh
# Installs what the build and the tests need, as root, without questions. A machine that
# already has everything does no network work.
set -eu

PACKAGES="g++ cmake make ccache mold pkg-config git libboost1.81-dev nlohmann-json3-dev libsqlite3-dev sqlite3
libssl-dev libicu-dev zlib1g-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev wrk
iproute2 util-linux ca-certificates openssl curl python3 chromium fonts-wqy-microhei"
# `make fuzz` alone needs clang 16 and its libFuzzer (`tools/deps.sh fuzz`).
if [ "${1:-}" = fuzz ]; then
  PACKAGES="$PACKAGES clang-16 libfuzzer-16-dev libclang-rt-16-dev"
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
# Node.js runs the differential URL test and the web tests (20 or newer).
if ! command -v node >/dev/null 2>&1; then
  missing="$missing nodejs"
fi
if ! command -v npm >/dev/null 2>&1; then
  missing="$missing npm"
fi

if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run 'make deps' as root)" >&2
    exit 1
  fi
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi

# The browser tests drive Debian's chromium through playwright-core, pinned by the lock file;
# no browser is ever downloaded.
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -f "$here/tests/web/node_modules/playwright-core/package.json" ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$here/tests/web" --no-audit --no-fund
fi
