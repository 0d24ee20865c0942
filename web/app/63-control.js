// Device control: the strip on start-page tiles and the panel in the ledger. Buttons come only
// from the actions the server lists; the page looks up an icon and a label per action id.

const CONTROL_ACTIONS = {
  "media.play": ["play", "control.action.play"],
  "media.pause": ["pause", "control.action.pause"],
  "media.stop": ["stop", "control.action.stop"],
  "media.next": ["next", "control.action.next"],
  "media.previous": ["previous", "control.action.previous"],
  "media.mute": ["volume", "control.action.mute"],
  "media.set_volume": ["volume", "control.action.volume"],
  "media.select_source": ["note", "control.action.source"],
  "printer.open_queue": ["external", "control.action.queue"],
  "camera.open_stream": ["external", "control.action.stream"],
};
const TILE_ACTION_ORDER = ["media.previous", "media.play", "media.pause", "media.stop", "media.next", "media.mute"];
const CONTROL_STATE_ICONS = { playing: "renderer-playing", paused: "renderer-paused", stopped: "renderer-stopped",
  transitioning: "renderer-transitioning" };
const CONTROL_POLL_MS = 3000;
const CONTROL_RESULT_MS = 1500;
const MARQUEE_TRIES = 30;

const controlEntries = new Map();
const tileControls = new Map();
const drawnSignatures = new WeakMap();
let controlSession = { authorized: false };
let controlTimer = null;

function controlEntry(id) {
  if (!controlEntries.has(id)) controlEntries.set(id, { state: null, loaded: false, fetching: false, busy: null, result: null });
  return controlEntries.get(id);
}

function controlPath(id) {
  return `/api/capabilities/${encodeURIComponent(id)}/control`;
}

async function loadControlSession() {
  try {
    const answer = await fetch("/api/control/session");
    if (!answer.ok) return;
    const body = await answer.json();
    controlSession = { authorized: Boolean(body && body.authorized === true) };
  } catch {
    // Without an answer the client counts as not authorized.
  }
}

function watchControls() {
  if (controlTimer !== null) clearInterval(controlTimer);
  controlTimer = setInterval(pollControls, CONTROL_POLL_MS);
  pollControls();
}

function pollControls() {
  if (document.hidden) return;
  for (const capability of list(state.capabilities)) {
    const control = capability && capability.control;
    if (!control || control.granted !== true || (capability.presence || "absent") === "absent") continue;
    if (ledgerOpen || (typeof pinned === "function" && pinned(capability.id))) refreshControl(capability.id);
  }
}

async function refreshControl(id, force) {
  const entry = controlEntry(id);
  if (entry.busy || (entry.fetching && !force)) return;
  entry.fetching = true;
  let next = null;
  try {
    const answer = await fetch(controlPath(id));
    if (answer.ok) next = await answer.json();
  } catch {
    next = null;
  }
  entry.state = next && typeof next === "object" ? next : { status: "unreachable", actions: [], summary: {} };
  entry.fetching = false;
  entry.loaded = true;
  drawControls(id);
}

function summaryOf(shown) {
  return shown && shown.summary && typeof shown.summary === "object" ? shown.summary : {};
}

function statusLine(shown) {
  const summary = summaryOf(shown);
  let key;
  if (!shown) key = "control.status.loading";
  else if (shown.status === "ready" || shown.status === "read_only") key = `control.state.${summary.state || "unknown"}`;
  else key = `control.status.${shown.status}`;
  let iconName;
  if (!shown) iconName = "renderer-loading";
  else if (shown.status === "unreachable" || shown.status === "protocol_error") iconName = "renderer-offline";
  else if (shown.status === "not_granted" || shown.status === "unauthorized") iconName = "lock";
  else iconName = CONTROL_STATE_ICONS[summary.state] || "dot";
  const label = text(key);
  const flavour = String(summary.state || (shown && shown.status) || "loading");
  const mark = el("span", { className: "control-state", role: "img", "aria-label": label, "data-tip": label }, [icon(iconName)]);
  mark.classList.add(flavour.replace(/[^A-Za-z0-9_-]/g, "_"));
  const line = el("div", { className: "control-status" }, [mark, el("span", { className: "control-label", text: label })]);
  if (summary.source !== undefined && summary.source !== null && summary.source !== "") {
    const source = String(summary.source);
    const inner = el("span", { className: "control-source-text", text: source });
    const clip = el("span", { className: "control-source", "data-tip": source }, [inner]);
    line.append(clip);
    measureMarquee(clip, inner, 0);
  }
  return line;
}

// A source wider than its box by more than a pixel slides back and forth.
function measureMarquee(clip, inner, tries) {
  requestAnimationFrame(() => {
    if (!clip.isConnected) {
      if (tries < MARQUEE_TRIES) measureMarquee(clip, inner, tries + 1);
      return;
    }
    const overflow = inner.scrollWidth - clip.clientWidth;
    if (overflow <= 1) return;
    clip.classList.add("marquee");
    clip.style.setProperty("--marquee-shift", `${overflow}px`);
    clip.style.setProperty("--marquee-time", `${Math.max(4, overflow / 20 + 2)}s`);
  });
}

function actionButton(id, entry, shown, action) {
  const known = CONTROL_ACTIONS[action.id];
  if (!known) return null;
  const summary = summaryOf(shown);
  const muted = action.id === "media.mute" && summary.mute === true;
  const [iconName, labelKey] = muted ? ["mute", "control.action.unmute"] : known;
  const parameters = action.id === "media.mute" ? { mute: !muted } : {};
  const button = iconButton(iconName, text(labelKey), () => runControl(id, action.id, parameters));
  button.classList.add("control-action");
  button.dataset.action = action.id;
  if (action.id === "media.mute") {
    if (muted) button.classList.add("on");
    button.setAttribute("aria-pressed", muted ? "true" : "false");
  }
  const pending = entry.busy === action.id || action.pending === true;
  if (pending) button.classList.add("pending");
  if (entry.result && entry.result.action === action.id) button.classList.add(entry.result.outcome);
  button.disabled = Boolean(entry.busy) || action.enabled !== true || pending;
  return button;
}

function tileShown(capability, entry) {
  const control = capability && capability.control;
  const shown = entry.state;
  if (!control || capability.kind !== "media-playback" || (capability.presence || "absent") === "absent") return false;
  if (control.controllable !== true || control.granted !== true || !shown || shown.status !== "ready") return false;
  const readiness = shown.readiness && typeof shown.readiness === "object" ? shown.readiness : {};
  if (readiness.reachable !== true || readiness.authorized !== true) return false;
  return list(shown.actions).some((action) => action && action.placement === "tile");
}

function tileControl(id) {
  let area = tileControls.get(id);
  if (!area) {
    area = el("div", { className: "tile-control", draggable: "false", hidden: true });
    area.addEventListener("click", (event) => event.stopPropagation());
    area.addEventListener("dragstart", (event) => {
      event.preventDefault();
      event.stopPropagation();
    });
    tileControls.set(id, area);
  }
  fillTileControl(area, id);
  return area;
}

function fillTileControl(area, id) {
  const capability = capabilityById(id);
  const entry = controlEntry(id);
  const shown = tileShown(capability, entry);
  const tile = area.parentElement && area.parentElement.closest(".tile");
  if (tile) tile.classList.toggle("has-control", shown);
  const signature = JSON.stringify([shown, shown ? entry.state : null, entry.busy, entry.result, pageLanguage()]);
  if (drawnSignatures.get(area) === signature) return;
  drawnSignatures.set(area, signature);
  if (!shown) {
    area.hidden = true;
    area.replaceChildren();
    return;
  }
  const actions = list(entry.state.actions).filter((action) => action && action.placement === "tile" &&
    TILE_ACTION_ORDER.includes(action.id));
  actions.sort((a, b) => TILE_ACTION_ORDER.indexOf(a.id) - TILE_ACTION_ORDER.indexOf(b.id));
  area.replaceChildren(statusLine(entry.state), ...actions.map((action) => actionButton(id, entry, entry.state, action)));
  area.hidden = false;
}

// The panels made for each capability, so that a poll's answer finds its panels without a
// search of the whole page. A new panel drops those that have left the page already.
const controlPanels = new Map();

function controlPanel(capability) {
  const panel = el("div", { className: "control-panel", "data-capability": capability.id });
  const key = String(capability.id);
  controlPanels.set(key, (controlPanels.get(key) || []).filter((made) => made.isConnected).concat(panel));
  fillControlPanel(panel, capability.id);
  return panel;
}

function panelState(capability, entry) {
  if (capability.control.granted === true) return entry.state;
  return { status: controlSession.authorized ? "not_granted" : "unauthorized", actions: [], summary: {} };
}

function grantSwitch(id, granted) {
  if (controlSession.authorized) {
    const button = iconButton(granted ? "check" : "lock", text(granted ? "control.revoke" : "control.grant"),
      () => setGrant(id, !granted));
    button.classList.add("control-grant");
    if (granted) button.classList.add("on");
    button.setAttribute("aria-pressed", granted ? "true" : "false");
    return button;
  }
  const label = text(granted ? "control.granted" : "control.grant.local");
  return el("span", { className: "control-grant mark", tabindex: "0", role: "img", "aria-label": label, "data-tip": label },
    [icon(granted ? "check" : "lock")]);
}

function volumeRange(id, entry, action) {
  const spec = list(action.parameters).find((parameter) => parameter && parameter.name === "volume") || {};
  const min = typeof spec.min === "number" ? spec.min : 0;
  const range = el("input", { type: "range", className: "control-volume", "aria-label": text("control.action.volume"),
    "data-action": action.id, min: String(min), max: String(typeof spec.max === "number" ? spec.max : 100),
    step: String(typeof spec.step === "number" && spec.step > 0 ? spec.step : 1) });
  range.value = String(typeof spec.current === "number" ? spec.current : min);
  range.disabled = Boolean(entry.busy) || action.enabled !== true;
  range.addEventListener("click", (event) => event.stopPropagation());
  range.addEventListener("change", () => runControl(id, action.id, { volume: Number(range.value) }));
  return range;
}

function sourceSelect(id, entry, action) {
  const spec = list(action.parameters).find((parameter) => parameter && parameter.name === "source") || {};
  const select = el("select", { className: "control-source-select", "aria-label": text("control.action.source"),
    "data-action": action.id });
  const current = spec.current === undefined || spec.current === null ? "" : String(spec.current);
  if (!current) select.append(el("option", { value: "", text: "—" }));
  for (const option of list(spec.options)) {
    if (!option) continue;
    select.append(el("option", { value: String(option.id), text: String(option.label ?? option.id) }));
  }
  select.value = current;
  select.disabled = Boolean(entry.busy) || action.enabled !== true;
  select.addEventListener("click", (event) => event.stopPropagation());
  select.addEventListener("change", () => {
    if (select.value) runControl(id, action.id, { source: select.value });
  });
  return select;
}

function factsLine(shown) {
  const facts = list(summaryOf(shown).facts).filter((fact) => fact && fact.key !== "queue");
  if (!facts.length) return null;
  return el("div", { className: "control-facts muted",
    text: facts.map((fact) => `${text(`control.fact.${fact.key}`)} ${fact.value}`).join(" · ") });
}

function fillControlPanel(panel, id) {
  const capability = capabilityById(id);
  if (!capability || !capability.control) {
    panel.replaceChildren();
    drawnSignatures.set(panel, "");
    return;
  }
  const entry = controlEntry(id);
  const granted = capability.control.granted === true;
  const shown = panelState(capability, entry);
  drawnSignatures.set(panel, JSON.stringify([granted ? entry.state : null, entry.busy, entry.result, capability.control,
    controlSession.authorized, pageLanguage()]));
  const parts = [grantSwitch(id, granted), statusLine(shown)];
  const row = el("div", { className: "control-actions" });
  for (const action of list(shown && shown.actions)) {
    if (!action || !CONTROL_ACTIONS[action.id]) continue;
    if (action.id === "media.set_volume") row.append(volumeRange(id, entry, action));
    else if (action.id === "media.select_source") row.append(sourceSelect(id, entry, action));
    else row.append(actionButton(id, entry, shown, action));
  }
  if (row.childNodes.length) parts.push(row);
  const facts = factsLine(shown);
  if (facts) parts.push(facts);
  panel.replaceChildren(...parts);
}

function panelHeld(panel) {
  const focused = document.activeElement;
  return Boolean(focused && panel.contains(focused) && focused.matches("input[type=range], select"));
}

function drawControls(id) {
  const capability = capabilityById(id);
  const entry = controlEntry(id);
  for (const panel of controlPanels.get(String(id)) || []) {
    if (!panel.isConnected || panelHeld(panel)) continue;
    const granted = Boolean(capability && capability.control && capability.control.granted === true);
    const signature = capability && capability.control ? JSON.stringify([granted ? entry.state : null, entry.busy, entry.result,
      capability.control, controlSession.authorized, pageLanguage()]) : "";
    if (drawnSignatures.get(panel) === signature) continue;
    fillControlPanel(panel, id);
  }
  const area = tileControls.get(id);
  if (area) fillTileControl(area, id);
}

async function setGrant(id, granted) {
  let answer;
  try {
    answer = await send(`${controlPath(id)}/grant`, { method: "PUT", headers: { "content-type": "application/json" },
      body: JSON.stringify({ granted }) });
  } catch {
    toast(fill(text("control.failed"), { message: text("control.error.endpoint_unreachable") }));
    return;
  }
  if (!answer.ok) {
    const body = await answer.json().catch(() => null);
    const code = body && typeof body.error === "string" && body.error ? body.error : "protocol_error";
    toast(fill(text("control.failed"), { message: text(`control.error.${code}`) }));
    return;
  }
  const capability = capabilityById(id);
  if (capability && capability.control) capability.control.granted = granted;
  controlEntry(id).state = null;
  drawControls(id);
  if (granted) refreshControl(id);
}

function actionLabel(action) {
  const known = CONTROL_ACTIONS[action];
  return known ? text(known[1]) : action;
}

function controlNotice(code) {
  toast(fill(text("control.failed"), { message: text(`control.error.${code}`) }));
}

async function runControl(id, action, parameters) {
  const entry = controlEntry(id);
  if (entry.busy || !entry.state) return;
  const offered = list(entry.state.actions).find((item) => item && item.id === action) || {};
  let confirmed = false;
  if (offered.requires_confirmation === true) {
    if (!window.confirm(fill(text("control.confirm"), { action: actionLabel(action) }))) return;
    confirmed = true;
  }
  entry.busy = action;
  entry.result = null;
  drawControls(id);
  let outcome = "error";
  try {
    const answer = await send(`/api/capabilities/${encodeURIComponent(id)}/actions/${encodeURIComponent(action)}`, {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ expected_revision: entry.state.state_revision, parameters: parameters || {}, confirmed }),
    });
    const body = await answer.json().catch(() => null);
    if (answer.ok) {
      outcome = "success";
      if (body && body.state && typeof body.state === "object") entry.state = body.state;
      if (body && typeof body.open_url === "string" && body.open_url) window.open(body.open_url, "_blank", "noopener");
    } else if (body && body.error === "stale_state") {
      if (body.state && typeof body.state === "object") entry.state = body.state;
      toast(text("control.error.stale_state"));
    } else {
      controlNotice(body && typeof body.error === "string" && body.error ? body.error : "protocol_error");
    }
  } catch {
    controlNotice("endpoint_unreachable");
  }
  entry.busy = null;
  const result = { action, outcome };
  entry.result = result;
  drawControls(id);
  setTimeout(() => {
    if (entry.result !== result) return;
    entry.result = null;
    drawControls(id);
  }, CONTROL_RESULT_MS);
  if (outcome === "error") refreshControl(id, true);
}
