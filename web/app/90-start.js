// Locale, state loads, the two event streams and the start-up.

function applyStrings() {
  for (const element of document.querySelectorAll("[data-string]")) {
    const value = strings[element.dataset.string];
    if (typeof value === "string" && value !== "") element.textContent = value;
  }
  for (const element of document.querySelectorAll("[data-placeholder]")) {
    const value = strings[element.dataset.placeholder];
    if (typeof value === "string" && value !== "") element.setAttribute("placeholder", value);
  }
  for (const element of document.querySelectorAll("[data-label]")) {
    const value = strings[element.dataset.label];
    if (typeof value !== "string" || value === "") continue;
    element.setAttribute("aria-label", value);
    if (!element.matches("input, select, textarea")) element.dataset.tip = value;
  }
}

function paintVersion() {
  const version = $("app-version");
  if (version) version.textContent = state.version ? `KARVO ${state.version}` : "";
  if (typeof paintUpdate === "function") paintUpdate();
  if (typeof paintTips === "function") paintTips();
}

async function fetchLocale() {
  try {
    const answer = await fetch("/api/projections/start-page/locale");
    if (!answer.ok) return null;
    const body = await answer.json();
    return body && typeof body === "object" ? body : null;
  } catch {
    return null;
  }
}

async function loadLocale() {
  const body = await fetchLocale();
  if (body) {
    strings = body.strings && typeof body.strings === "object" ? body.strings : {};
    queries = body.queries && typeof body.queries === "object" ? body.queries : {};
    document.documentElement.lang = typeof body.locale_id === "string" && body.locale_id ? body.locale_id : "zh";
    applyStrings();
  } else if (localeApplied) {
    return;
  }
  // A locale that cannot be had still lets the sections draw, with the built-in words.
  localeApplied = true;
  paintVersion();
  if (typeof renderBrowse === "function") renderBrowse();
  if (typeof renderLaunchpad === "function") renderLaunchpad();
  if (protocolsOpen && typeof renderProtocols === "function") renderProtocols();
  if (ledgerOpen && typeof renderLedger === "function") renderLedger();
}

async function load() {
  const mine = ++stateRequest;
  if (typeof loadPins === "function") loadPins();
  let answer;
  try {
    answer = await fetch("/api/state");
  } catch {
    return;
  }
  if (mine !== stateRequest || !answer.ok) return;
  let next;
  try {
    next = await answer.json();
  } catch {
    return;
  }
  if (mine !== stateRequest || !next || typeof next !== "object") return;
  state = next;
  stateApplied = true;
  revision = typeof next.revision === "number" ? next.revision : 0;
  paintVersion();
  // Started first, so that the open ledger waits for the candidates and is painted once.
  if (typeof loadCandidates === "function") loadCandidates();
  if (typeof renderBrowse === "function") renderBrowse();
  if (typeof searchAfterLoad === "function") searchAfterLoad();
}

function onWorldEvent(event) {
  let data = null;
  try {
    data = JSON.parse(event.data);
  } catch {
    data = null;
  }
  if (data && typeof data === "object" && data.kind === "observation.recorded") return;
  load();
}

function onProjectionEvent(event) {
  let data = null;
  try {
    data = JSON.parse(event.data);
  } catch {
    return;
  }
  if (!data || typeof data !== "object") return;
  switch (data.kind) {
    case "locale":
      loadLocale();
      break;
    case "appearance":
      if (typeof refreshAppearance === "function") refreshAppearance();
      break;
    case "background":
      if (typeof loadWallpaper === "function") loadWallpaper();
      break;
    case "pins":
      if (typeof pinsRevision === "function" && data.revision === pinsRevision()) break;
      if (typeof loadPins === "function") loadPins();
      break;
    default:
      break;
  }
}

loadLocale();
load();
if (typeof loadWallpaper === "function") loadWallpaper();
preloadIcons().then(() => {
  if (typeof renderBrowse === "function") renderBrowse();
});
if (typeof loadControlSession === "function") {
  loadControlSession().then(() => {
    if (typeof watchControls === "function") watchControls();
  });
}
new EventSource("/api/events").addEventListener("state", onWorldEvent);
new EventSource("/api/projections/start-page/events").addEventListener("projection", onProjectionEvent);
