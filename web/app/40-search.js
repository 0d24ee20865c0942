// The search box: tokens, hints, suggestions, results, and opening services.

const searchSurface = { focused: false, query: "", dismissed: false, mode: "closed" };
let tokens = [];
let hits = [];
let cursor = 0;
let hintCursor = 0;
let searchTimer = null;
let requestId = 0;
let composing = false;

const PROTOCOL_ENTRIES = [["SSH", "ssh", "remote-shell"], ["SFTP", "sftp", "file-access"],
  ["SMB", "smb", "file-access"], ["AFP", "afp", "file-access"], ["NFS", "nfs", "file-access"],
  ["FTP", "ftp", "file-access"], ["WebDAV", "webdav", "file-access"], ["WebDAVS", "webdavs", "file-access"],
  ["HTTP", "http", "application"], ["HTTPS", "https", "application"], ["VNC", "vnc", "remote-desktop"],
  ["RDP", "rdp", "remote-desktop"]];
const QUERY_KINDS = ["file-access", "remote-shell", "remote-desktop", "administration", "media-access",
  "media-playback", "application"];
const DEFAULT_PORTS = { smb: 445, cifs: 445, ssh: 22, nfs: 2049, afp: 548, ftp: 21, sftp: 22, vnc: 5900,
  rdp: 3389, webdav: 80, webdavs: 443 };
const ROOT_PATH_SCHEMES = ["smb", "cifs", "nfs", "afp", "ftp", "sftp", "webdav", "webdavs"];

const searchBox = $("q");

function suggestionEntries() {
  const entries = PROTOCOL_ENTRIES.map(([label, canonical, kind]) => ({ label, canonical, kind }));
  for (const [kind, words] of Object.entries(queries || {})) {
    if (!Array.isArray(words)) continue;
    const entryKind = QUERY_KINDS.includes(kind) ? kind : "unknown";
    for (const word of words) {
      if (typeof word === "string") entries.push({ label: word, canonical: word, kind: entryKind });
    }
  }
  for (const group of ["storage", "development", "network", "home"]) {
    const key = `group.${group}`;
    const label = text(key);
    if (label !== key) entries.push({ label, canonical: label, kind: "application" });
  }
  return entries;
}

function currentSuggestions() {
  return KarvoSearch.suggestions(searchBox.value, suggestionEntries());
}

function fullQuery() {
  return KarvoSearch.fullQuery(tokens, searchBox.value);
}

function scheduleSearch() {
  clearTimeout(searchTimer);
  searchTimer = null;
  if (!fullQuery()) return;
  searchTimer = setTimeout(search, 50);
}

function hintRows() {
  const zh = pageLanguage().startsWith("zh");
  const rows = [
    { kind: "example", title: "SSH", detail: text("search.hint.find.title"), query: "ssh" },
    { kind: "example", title: zh ? "存储 nas" : "storage nas", detail: text("search.hint.compose.title") },
    { kind: "example", title: "ssh mac", detail: text("search.hint.compose.title"), query: "ssh mac" },
    { kind: "example", title: zh ? "远程桌面" : "remote desktop", detail: text("search.hint.tab.title") },
  ];
  for (const row of rows) if (row.query === undefined) row.query = row.title;
  for (const item of list(state.recent)) {
    if (item.policy !== undefined && item.policy !== null && item.policy !== "allow") continue;
    rows.push({
      kind: "recent",
      title: capabilityAlias(item.capability_id) || capabilityDeviceName(item.capability_id, "") || item.name || "",
      detail: schemeLabel(item.scheme),
      capabilityId: item.capability_id,
      scheme: item.scheme,
    });
  }
  return rows;
}

function syncSurface(next) {
  Object.assign(searchSurface, next);
  const ready = searchSurface.mode === "hints" || hits.length > 0 || currentSuggestions().length > 0;
  const open = KarvoSearch.overlayVisible(searchSurface.mode, ready);
  $("search-overlay").hidden = !open;
  document.body.classList.toggle("search-open", open);
  searchBox.setAttribute("aria-expanded", open ? "true" : "false");
  if (!open) searchBox.setAttribute("aria-activedescendant", "");
  if (searchSurface.mode === "hints") renderHints();
  else if (searchSurface.mode === "results" && ready) renderHits();
  else {
    $("search-hints").hidden = true;
    $("search-suggest").hidden = true;
    $("search-results").hidden = true;
  }
  if (open) paintActive();
}

function surfaceEvent(event) {
  syncSurface(KarvoSearch.reduce(searchSurface, event));
}

function dismissSearch() {
  if (searchSurface.mode === "closed") return;
  requestId += 1;
  surfaceEvent({ type: "blur" });
}

function clearSearch() {
  requestId += 1;
  clearTimeout(searchTimer);
  tokens = [];
  searchBox.value = "";
  hits = [];
  cursor = 0;
  hintCursor = 0;
  renderTokens();
  $("search-clear").hidden = true;
  surfaceEvent({ type: "escape" });
  searchBox.focus();
}

async function search() {
  const query = fullQuery();
  if (!query || composing) return;
  const mine = ++requestId;
  let body;
  try {
    const answer = await fetch(`/api/resolve?q=${encodeURIComponent(query)}`);
    if (!answer.ok) return;
    body = await answer.json();
  } catch {
    return;
  }
  if (!body || typeof body !== "object") return;
  const verdict = KarvoSearch.takeResponse(mine, requestId, typeof body.revision === "number" ? body.revision : 0, revision);
  if (!verdict.apply || searchSurface.mode !== "results") return;
  hits = bookmarkHits(query).concat(list(body.hits));
  cursor = 0;
  renderHits();
  if (verdict.stale) scheduleSearch();
}

// Called after every applied state load.
function searchAfterLoad() {
  if (fullQuery()) search();
  else if (searchSurface.mode === "hints") renderHints();
}

function bookmarkHay(mark) {
  return [mark.name, mark.original_name, mark.alias, mark.url, mark.host, mark.scheme, text("kind.bookmark")]
    .filter((part) => typeof part === "string" && part).join(" ").toLowerCase();
}

function bookmarkHits(query) {
  const words = String(query).toLowerCase().split(/\s+/).filter((word) => word);
  if (!words.length) return [];
  return list(state.bookmarks).filter((mark) => {
    const hay = bookmarkHay(mark);
    return words.every((word) => hay.includes(word));
  }).map((mark) => ({
    bookmark: true, capability_id: mark.capability_id || `bookmark:${mark.id}`, name: mark.name,
    entity_name: mark.host, kind: "bookmark", scheme: mark.scheme, url: mark.url, launchable: true, icon: mark.icon,
  }));
}

function renderTokens() {
  $("search-tokens").replaceChildren(...tokens.map((token) => el("span", { className: "search-token", text: token.label })));
}

function keysGuide() {
  const guide = el("div", { className: "keys-guide-block" }, [el("h4", { text: text("search.hint.keys.title") })]);
  const grid = el("div", { className: "keys-guide" });
  for (const [cap, key] of [["↑↓", "search.hint.key.up"], ["Enter", "search.hint.key.enter"],
    ["Tab", "search.hint.key.tab"], ["Esc", "search.hint.key.esc"]]) {
    grid.append(el("span", { className: "key-cap", text: cap }), el("span", { text: text(key) }));
  }
  guide.append(grid);
  return guide;
}

function keepFocus(element) {
  element.addEventListener("pointerdown", (event) => event.preventDefault());
  element.addEventListener("mousedown", (event) => event.preventDefault());
}

function hintButton(row, index) {
  const button = el("button", { type: "button", className: index === hintCursor ? "hint-row active" : "hint-row",
    id: `hint-${index}`, role: "option", "aria-selected": index === hintCursor ? "true" : "false" }, [
    kindIcon(row.kind === "recent" ? "remote-shell" : "application"),
    el("span", { className: "row-text" }, [el("span", { className: "primary", text: row.title }),
      el("span", { className: "secondary", text: row.detail })]),
  ]);
  keepFocus(button);
  button.addEventListener("click", () => {
    hintCursor = index;
    if (row.kind === "recent") openRecent(row);
    else fillExample(row);
  });
  return button;
}

function renderHints() {
  const block = $("search-hints");
  const guides = [["search.hint.find.title", "search.hint.find.body"],
    ["search.hint.compose.title", "search.hint.compose.body"], ["search.hint.tab.title", "search.hint.tab.body"]]
    .map(([title, body]) => el("div", { className: "hint-guide" }, [el("h4", { text: text(title) }), el("p", { text: text(body) })]));
  const rows = hintRows();
  const listBox = el("div", { id: "search-hint-list", role: "listbox" });
  rows.forEach((row, index) => {
    if (row.kind === "recent" && (index === 0 || rows[index - 1].kind !== "recent")) {
      listBox.append(el("h3", { text: text("search.hint.recent") }));
    }
    listBox.append(hintButton(row, index));
  });
  block.replaceChildren(...guides, keysGuide(), listBox);
  block.hidden = false;
  $("search-suggest").hidden = true;
  $("search-results").hidden = true;
}

function hitProtocol(hit) {
  if (hit.bookmark) {
    return [schemeLabel(hit.scheme) || String(hit.scheme || "").toUpperCase(), hit.entity_name].filter((p) => p).join(" · ");
  }
  const device = capabilityDeviceName(hit.capability_id, hit.entity_name);
  return schemeCaption({ scheme: hit.scheme, detail: protocolDetail(hit.name, device, hit.scheme, null) });
}

function resultButton(hit, index) {
  const launchable = hit.launchable === true;
  const classes = ["result"];
  if (!launchable) classes.push("held");
  if (index === cursor) classes.push("active");
  const capability = capabilityById(hit.capability_id);
  const primary = hit.bookmark ? hit.name : capabilityDeviceName(hit.capability_id, hit.entity_name) || hit.name;
  const kind = text(`kind.${hit.kind || "unknown"}`);
  const button = el("button", { type: "button", className: classes.join(" "), id: `hit-${index}`, role: "option",
    "aria-selected": index === cursor ? "true" : "false", "data-launchable": launchable ? "true" : "false" }, [
    artwork(hit.bookmark ? hit.icon : capability && capability.icon, hit.kind || "unknown"),
    el("span", { className: "row-text" }, [el("span", { className: "primary", text: primary || "" }),
      el("span", { className: "secondary", text: `${hitProtocol(hit)} · ${kind}` })]),
  ]);
  if (launchable && typeof pinToggle === "function") button.append(pinToggle(hit));
  keepFocus(button);
  button.addEventListener("click", () => activateHit(hit));
  return button;
}

function renderHits() {
  $("search-overlay").hidden = false;
  $("search-hints").hidden = true;
  const suggested = currentSuggestions();
  const suggest = $("search-suggest");
  suggest.hidden = suggested.length === 0;
  $("search-suggest-list").replaceChildren(...suggested.map((entry) => {
    const button = el("button", { type: "button", className: "hint-row" }, [kindIcon(entry.kind),
      el("span", { className: "row-text" }, [el("span", { className: "primary", text: entry.label }),
        el("span", { className: "secondary", text: text(`kind.${entry.kind}`) })])]);
    keepFocus(button);
    button.addEventListener("click", () => acceptSuggestion(entry, false));
    return button;
  }));
  const results = $("search-list");
  if (hits.length) results.replaceChildren(...hits.map(resultButton));
  else results.replaceChildren(el("p", { className: "empty", text: text("unmatched") }));
  $("search-results").hidden = false;
  paintActive();
}

function paintActive() {
  let active = null;
  document.querySelectorAll("#search-hint-list .hint-row").forEach((row, index) => {
    const on = searchSurface.mode === "hints" && index === hintCursor;
    row.classList.toggle("active", on);
    row.setAttribute("aria-selected", on ? "true" : "false");
    if (on) active = row;
  });
  document.querySelectorAll("#search-list .result").forEach((row, index) => {
    const on = searchSurface.mode === "results" && index === cursor;
    row.classList.toggle("active", on);
    row.setAttribute("aria-selected", on ? "true" : "false");
    if (on) active = row;
  });
  searchBox.setAttribute("aria-activedescendant", active ? active.id : "");
  if (active) active.scrollIntoView({ block: "nearest" });
}

function acceptSuggestion(entry, byTab) {
  const next = KarvoSearch.acceptSuggestion(tokens, searchBox.value, entry);
  tokens = next.accepted;
  searchBox.value = byTab && next.tail ? `${next.tail} ` : next.tail;
  renderTokens();
  surfaceEvent({ type: "input", query: fullQuery() });
  clearTimeout(searchTimer);
  search();
  if (byTab) searchBox.focus();
}

function acceptCurrentSuggestion(byTab) {
  const first = currentSuggestions()[0];
  if (first) acceptSuggestion(first, byTab);
}

function fillExample(row) {
  tokens = [];
  renderTokens();
  searchBox.value = row.query;
  $("search-clear").hidden = false;
  hintCursor = 0;
  surfaceEvent({ type: "input", query: fullQuery() });
  clearTimeout(searchTimer);
  search();
  searchBox.focus();
}

function openRecent(row) {
  dismissSearch();
  openCapability(row.capabilityId, row.scheme);
}

function activateHit(hit) {
  if (!hit || hit.launchable !== true) return;
  dismissSearch();
  openCapability(hit.capability_id, hit.scheme);
}

searchBox.addEventListener("focus", () => {
  searchSurface.focused = true;
  surfaceEvent({ type: "focus" });
});

searchBox.addEventListener("input", () => {
  $("search-clear").hidden = searchBox.value === "" && tokens.length === 0;
  if (composing) return;
  surfaceEvent({ type: "input", query: fullQuery() });
  scheduleSearch();
});

searchBox.addEventListener("compositionstart", () => {
  composing = true;
});
searchBox.addEventListener("compositionend", () => {
  composing = false;
  surfaceEvent({ type: "input", query: fullQuery() });
  scheduleSearch();
});

searchBox.addEventListener("keydown", (event) => {
  if (composing || imeComposing(event)) return;
  const key = event.key;
  if ((key === "ArrowDown" || key === "ArrowUp") && searchSurface.mode !== "closed") {
    const delta = key === "ArrowDown" ? 1 : -1;
    if (searchSurface.mode === "hints") hintCursor = KarvoSearch.move(hintCursor, hintRows().length, delta);
    else cursor = KarvoSearch.move(cursor, hits.length, delta);
    paintActive();
    event.preventDefault();
  } else if (key === "Tab" && searchSurface.mode !== "closed") {
    const outcome = KarvoSearch.tab({ mode: searchSurface.mode, shift: event.shiftKey,
      suggestionCount: currentSuggestions().length, hintCount: hintRows().length, resultCount: hits.length,
      activeIndex: searchSurface.mode === "hints" ? hintCursor : cursor });
    if (outcome === "accept") acceptCurrentSuggestion(true);
    else if (searchSurface.mode === "hints") hintCursor = outcome.index;
    else cursor = outcome.index;
    paintActive();
    event.preventDefault();
  } else if (key === "p" && event.altKey && searchSurface.mode === "results" && hits[cursor] && typeof togglePin === "function") {
    togglePin(hits[cursor].capability_id, hits[cursor].scheme);
    renderHits();
    event.preventDefault();
  } else if (key === "Enter") {
    const rows = hintRows();
    const outcome = KarvoSearch.enter({ composing: false, mode: searchSurface.mode, suggestionSelected: false,
      resultCount: hits.length, hintKind: rows[hintCursor] ? rows[hintCursor].kind : null });
    if (outcome === "fill-example" && rows[hintCursor]) fillExample(rows[hintCursor]);
    else if (outcome === "launch-recent" && rows[hintCursor]) openRecent(rows[hintCursor]);
    else if (outcome === "launch" && hits[cursor]) activateHit(hits[cursor]);
    else if (currentSuggestions().length && searchSurface.mode === "results" && event.shiftKey) acceptCurrentSuggestion(false);
    event.preventDefault();
  } else if (key === "Backspace" && searchBox.value === "" && tokens.length) {
    const last = tokens.pop();
    searchBox.value = last.label;
    renderTokens();
    surfaceEvent({ type: "input", query: fullQuery() });
    scheduleSearch();
    event.preventDefault();
  } else if (key === "Escape" && searchSurface.mode !== "closed") {
    clearSearch();
    event.preventDefault();
    event.stopPropagation();
  }
});

document.addEventListener("pointerdown", (event) => {
  const region = $("search");
  if (region && event.target instanceof Node && !region.contains(event.target)) dismissSearch();
}, true);

$("search-clear").addEventListener("click", () => clearSearch());

// Opening services.
function isBookmark(id) {
  return typeof id === "string" && id.startsWith("bookmark:");
}

function bookmarkById(id) {
  return list(state.bookmarks).find((mark) => mark.capability_id === id || mark.id === id ||
    `bookmark:${mark.id}` === id) || null;
}

function openHref(href) {
  const link = el("a", { href, target: "_blank", rel: "noopener" });
  document.body.append(link);
  link.click();
  link.remove();
}

function handlerUrl(url, scheme) {
  const match = /^([a-z][a-z0-9+.-]*):\/\/([^/?#]*)([^?#]*)/i.exec(String(url));
  if (!match) return url;
  let [, own, authority, path] = match;
  const given = String(scheme || "").toLowerCase();
  const port = DEFAULT_PORTS[given];
  if (port !== undefined && authority.endsWith(`:${port}`)) authority = authority.slice(0, -String(port).length - 1);
  if (ROOT_PATH_SCHEMES.includes(given) && path === "") path = "/";
  return `${own}://${authority}${path}`;
}

function launchHref(id, scheme) {
  const capability = capabilityById(id);
  if (!capability) return "";
  const endpoints = list(capability.endpoints).filter((endpoint) => endpoint && endpoint.url &&
    (!scheme || endpoint.scheme === scheme));
  if (!endpoints.length) return "";
  const pick = endpoints.find((endpoint) => !String(endpoint.host || "").includes(":")) || endpoints[0];
  return handlerUrl(pick.url, scheme || pick.scheme);
}

function openBookmarkLink(id) {
  const mark = bookmarkById(id);
  if (!mark) return;
  openHref(mark.url);
  send(`/api/bookmarks/${encodeURIComponent(mark.id)}/open`, { method: "POST" })
    .then((answer) => {
      if (answer.ok) load();
    })
    .catch(() => {});
}

async function openCapability(id, scheme) {
  if (isBookmark(id)) {
    openBookmarkLink(id);
    return;
  }
  const href = launchHref(id, scheme);
  if (href) openHref(href);
  const body = { capability_id: id };
  if (scheme) body.scheme = scheme;
  try {
    const answer = await send("/api/launches", { method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify(body) });
    if (!answer.ok) return;
    const launched = await answer.json();
    if (!href && launched && typeof launched.url === "string" && launched.url) {
      openHref(handlerUrl(launched.url, launched.scheme || scheme));
    }
    load();
  } catch {
    // A failed launch record leaves what was opened.
  }
}
