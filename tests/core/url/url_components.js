// Reads a JSON array of [input, base-or-null] pairs from argv[2] and writes to argv[3] a JSON
// array holding, per pair, null when Node's URL class refuses it, or its components in the
// order href, protocol, username, password, host, hostname, port, pathname, search, hash,
// origin.
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = cases.map(([input, base]) => {
  let url;
  try {
    url = base === null ? new URL(input) : new URL(input, base);
  } catch {
    return null;
  }
  return [url.href, url.protocol, url.username, url.password, url.host, url.hostname,
          url.port, url.pathname, url.search, url.hash, url.origin];
});
fs.writeFileSync(process.argv[3], JSON.stringify(results));
