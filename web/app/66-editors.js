// The entry editor (a service address typed by hand) and the bookmark editor. A new entry whose
// address cannot be an entry is handed over to the bookmark editor with what was typed.

const ENTRY_SCHEMES = [["http", 80], ["https", 443], ["ssh", 22], ["sftp", 22], ["smb", 445], ["ftp", 21], ["nfs", 2049],
  ["afp", 548], ["vnc", 5900], ["rdp", 3389], ["webdav", 80], ["webdavs", 443]];
const ENTRY_KINDS = ["application", "administration", "file-access", "remote-shell", "remote-desktop", "media-access",
  "media-playback"];
const ADDRESS_ERRORS = ["bad_url", "blocked_address", "unresolved"];
const SCHEME_PATTERN = /^([a-z][a-z0-9+.-]*):\/\/(.*)$/i;
const PORT_PATTERN = /^((?:[^@/]*@)?(?:\[[^\]]*\]|[^/:?#@[]*)):(\d{1,5})([/?#].*)?$/;
const REPORT_MARKS = {
  ok: '<circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.8 2.8L16.5 9.5"/>',
  bad: '<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>',
};
const JSON_BODY = { "content-type": "application/json" };

let entry = null;
let inspectSeq = 0;
let bookmarkEditing = null;
let bookmarkInspectSeq = 0;
let bookmarkFound = null;

function reportMark(ok) {
  const svg = svgElement("0 0 24 24", "icon");
  for (const [attribute, value] of [["fill", "none"], ["stroke", "currentColor"], ["stroke-width", "1.75"],
    ["stroke-linecap", "round"], ["stroke-linejoin", "round"]]) svg.setAttribute(attribute, value);
  svgMarkup(svg, REPORT_MARKS[ok ? "ok" : "bad"]);
  const label = text(ok ? "entry.check.ok" : "entry.check.bad");
  return el("span", { className: `report-mark ${ok ? "ok" : "bad"}`, role: "img", "aria-label": label }, [svg]);
}

// An answer body read defensively: anything but a JSON object counts as empty.
async function answerBody(answer) {
  try {
    const body = await answer.json();
    return body && typeof body === "object" ? body : {};
  } catch {
    return {};
  }
}

function failureText(body) {
  if (typeof body.message === "string" && body.message) return body.message;
  if (typeof body.error === "string" && body.error) return body.error;
  return text("entry.failed");
}

function reachWord(word) {
  const key = `entry.reach.${word}`;
  return typeof strings[key] === "string" && strings[key] !== "" ? strings[key] : String(word ?? "");
}

function tlsWarning(tls) {
  if (!tls || typeof tls !== "object" || tls.valid === true) return [];
  return [el("br"), el("span", { className: "binding-warn", text: fill(text("entry.tls"), { error: tls.error_kind ?? "" }) })];
}

function markAddress(input, on) {
  const line = input.closest(".field-line") || input;
  line.classList.toggle("invalid", on);
  if (on) input.setAttribute("aria-invalid", "true");
  else input.removeAttribute("aria-invalid");
}

function showReport(box, className, role, children) {
  box.className = className;
  if (role) box.setAttribute("role", role);
  else box.removeAttribute("role");
  box.replaceChildren(...children);
  box.hidden = false;
}

function hideReport(box) {
  box.hidden = true;
  box.replaceChildren();
}

// Address parts of the entry editor.

function schemeDefaultPort(scheme) {
  const found = ENTRY_SCHEMES.find(([name]) => name === scheme);
  return found ? found[1] : "";
}

function portPlaceholder() {
  $("entry-port").setAttribute("placeholder", String(schemeDefaultPort($("entry-scheme").value)));
}

function takeScheme() {
  const box = $("entry-url");
  const match = SCHEME_PATTERN.exec(box.value.trim());
  if (!match) return false;
  let scheme = match[1].toLowerCase();
  if (scheme === "cifs") scheme = "smb";
  if (!ENTRY_SCHEMES.some(([name]) => name === scheme)) return false;
  $("entry-scheme").value = scheme;
  box.value = match[2];
  portPlaceholder();
  return true;
}

function takePort() {
  const box = $("entry-url");
  const match = PORT_PATTERN.exec(box.value.trim());
  if (!match) return false;
  $("entry-port").value = match[2];
  box.value = match[1] + (match[3] || "");
  return true;
}

function entryAddress() {
  takePort();
  let rest = $("entry-url").value.trim();
  if (rest.startsWith("//")) rest = rest.slice(2);
  if (!rest) return "";
  const scheme = $("entry-scheme").value;
  const port = $("entry-port").value.trim();
  if (!port) return `${scheme}://${rest}`;
  const cut = rest.search(/[/?#]/);
  const host = cut < 0 ? rest : rest.slice(0, cut);
  const tail = cut < 0 ? "" : rest.slice(cut);
  return `${scheme}://${host}:${port}${tail}`;
}

// The entry editor.

function openEntry(capabilityId) {
  if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  const capability = capabilityId ? capabilityById(capabilityId) : null;
  const manual = capability && capability.manual && typeof capability.manual === "object" ? capability.manual : null;
  entry = { capabilityId: capability ? capability.id : null, observationId: manual && manual.observation_id ? manual.observation_id : null,
    target: null, host: capability ? "keep" : "auto", entityId: "", label: "", suggestion: null,
    alias: capability && capability.alias && typeof capability.name === "string" ? capability.name : "", site: "" };
  entryOpen = true;
  layerOpened("entry", closeEntry);
  $("entry-panel").hidden = false;
  fillEntry(capability, manual);
  $("entry-url").focus();
}

function fillEntry(capability, manual) {
  $("entry-title").textContent = text(capability ? "entry.edit" : "entry.add");
  $("entry-scheme").value = "http";
  $("entry-url").value = manual && typeof manual.url === "string" ? manual.url : "";
  $("entry-port").value = "";
  takeScheme();
  takePort();
  portPlaceholder();
  $("entry-name").value = capability ? capability.original_name || capability.name || "" : "";
  $("entry-alias").value = entry.alias || (manual && typeof manual.alias === "string" ? manual.alias : "");
  const kinds = $("entry-kind");
  kinds.replaceChildren(el("option", { value: "", text: text("entry.kind.auto") }),
    ...ENTRY_KINDS.map((kind) => el("option", { value: kind, text: text(`kind.${kind}`) })));
  kinds.value = capability && ENTRY_KINDS.includes(capability.kind) ? capability.kind : "";
  $("entry-follow").checked = !(manual && manual.follow === false);
  const hostMode = manual && manual.host && typeof manual.host === "object" ? manual.host.mode : manual && manual.host;
  if (hostMode === "site") {
    entry.target = "site";
    try {
      entry.site = new URL(manual.url).hostname;
    } catch {
      entry.site = "";
    }
  }
  hideReport($("entry-report"));
  $("entry-error").hidden = true;
  markAddress($("entry-url"), false);
  $("entry-remove").hidden = !entry.observationId;
  paintEntryHost();
}

function closeEntry() {
  entry = null;
  inspectSeq += 1;
  entryOpen = false;
  $("entry-panel").hidden = true;
  layerClosed("entry");
}

function entryChoice(label, pressed, onClick) {
  const button = el("button", { type: "button", "aria-pressed": pressed ? "true" : "false", text: label });
  button.addEventListener("click", onClick);
  return button;
}

function suggestionNote(suggestion) {
  switch (suggestion.suggested) {
    case "entity":
      return fill(text("entry.host.found"), {
        name: (suggestion.entity_id && entityById(suggestion.entity_id) ? deviceName(suggestion.entity_id, entityById(suggestion.entity_id).display_name) : "") ||
          suggestion.entity_name || "" });
    case "mac":
      return fill(text("entry.host.mac"), { mac: suggestion.mac ?? "" });
    case "hostname":
      return fill(text("entry.host.hostname"), { name: suggestion.hostname ?? "" });
    default:
      return text("entry.host.none");
  }
}

function paintEntryHost() {
  if (!entry) return;
  const host = $("entry-host");
  const detail = $("entry-host-detail");
  $("entry-follow-row").hidden = entry.target === "site";
  if (entry.target === "site") {
    host.replaceChildren();
    detail.replaceChildren(fill(text("entry.host.site"), { site: entry.site }));
    return;
  }
  const modes = entry.observationId ? ["keep", "auto", "entity", "new"] : ["auto", "entity", "new"];
  if (!modes.includes(entry.host)) entry.host = "auto";
  host.replaceChildren(...modes.map((mode) => entryChoice(text(`entry.host.${mode}`), entry.host === mode, () => {
    entry.host = mode;
    paintEntryHost();
  })));
  if (entry.host === "auto" && entry.suggestion) {
    detail.replaceChildren(suggestionNote(entry.suggestion));
  } else if (entry.host === "entity") {
    const select = el("select", { id: "entry-entity", "aria-label": text("entry.host.entity") }, [el("option", { value: "", text: "—" })]);
    const devices = list(state.entities).filter((entity) => entity.kind !== "site")
      .map((entity) => ({ id: entity.id, name: deviceName(entity.id, entity.display_name) }))
      .sort((a, b) => compareNames(a.name, b.name));
    for (const device of devices) select.append(el("option", { value: device.id, text: device.name }));
    select.value = entry.entityId;
    select.addEventListener("change", () => {
      if (entry) entry.entityId = select.value;
    });
    detail.replaceChildren(select);
  } else if (entry.host === "new") {
    const input = el("input", { id: "entry-label", type: "text", autocomplete: "off", placeholder: text("entry.host.label"),
      "aria-label": text("entry.host.label") });
    input.value = entry.label;
    input.addEventListener("input", () => {
      if (entry) entry.label = input.value;
    });
    detail.replaceChildren(input);
  } else {
    detail.replaceChildren();
  }
}

function showEntryError(body) {
  const message = failureText(body);
  if (ADDRESS_ERRORS.includes(body.error)) {
    showReport($("entry-report"), "entry-report entry-report-error", "alert", [el("span", { text: message }), reportMark(false)]);
    markAddress($("entry-url"), true);
    return;
  }
  const box = $("entry-error");
  box.textContent = message;
  box.hidden = false;
  if (box.scrollIntoView) box.scrollIntoView({ block: "nearest" });
}

async function inspectEntry() {
  if (!entry) return;
  const raw = $("entry-url").value.trim();
  // The selector did not take this scheme: entries do not support it.
  if (SCHEME_PATTERN.test(raw) && bookmarkFromEntry("scheme", raw)) return;
  const url = entryAddress();
  if (!url) return;
  if (url.includes("#") && bookmarkFromEntry("fragment", url)) return;
  const mine = ++inspectSeq;
  const editor = entry;
  $("entry-error").hidden = true;
  markAddress($("entry-url"), false);
  showReport($("entry-report"), "entry-report muted", "status", [el("span", { text: text("entry.inspecting") })]);
  let answer = null;
  let body = {};
  try {
    answer = await send("/api/inspect", { method: "POST", headers: JSON_BODY, body: JSON.stringify({ url }) });
    body = await answerBody(answer);
  } catch {
    answer = null;
  }
  if (entry !== editor || mine !== inspectSeq) return;
  if (!answer || !answer.ok) {
    hideReport($("entry-report"));
    showEntryError(body);
    return;
  }
  if (body.target_class === "bookmark" && bookmarkFromEntry(body.reason, url)) return;
  if (body.target_class === "site" && bookmarkFromEntry("site", url, body.title)) return;
  entry.target = body.target_class || null;
  entry.site = typeof body.site === "string" ? body.site : "";
  entry.suggestion = body.host && typeof body.host === "object" ? body.host : null;
  const parts = [text(`entry.class.${body.target_class}`)];
  const scheme = String(body.scheme || "").toLowerCase();
  if (scheme && scheme !== "http" && scheme !== "https") parts.push(scheme.toUpperCase());
  if (body.reachable === true) parts.push(body.status ? `HTTP ${body.status}` : fill(text("entry.port.open"), { port: body.port ?? "" }));
  if (body.reachable === false) parts.push(fill(text("entry.unreachable"), { error: reachWord(body.error), port: body.port ?? "" }));
  showReport($("entry-report"), "entry-report", "status", [el("span", { text: parts.join(" · ") }), reportMark(body.reachable !== false),
    ...tlsWarning(body.tls)]);
  if (!$("entry-name").value.trim() && typeof body.title === "string" && body.title) $("entry-name").value = body.title;
  paintEntryHost();
}

function entryBody() {
  const body = { url: entryAddress() };
  const name = $("entry-name").value.trim();
  if (name) body.name = name;
  const kind = $("entry-kind").value;
  if (kind) body.kind = kind;
  if (entry.target === "site") body.host = { mode: entry.observationId ? "keep" : "auto" };
  else if (entry.host === "entity") body.host = { mode: "entity", entity_id: entry.entityId };
  else if (entry.host === "new") body.host = { mode: "new", label: entry.label.trim() };
  else body.host = { mode: entry.host };
  if (entry.target !== "site") body.follow = $("entry-follow").checked;
  return body;
}

async function saveEntry() {
  if (!entry) return;
  const editor = entry;
  $("entry-error").hidden = true;
  const save = $("entry-save");
  save.disabled = true;
  const body = entryBody();
  let answer = null;
  let reply = {};
  try {
    answer = await send(editor.observationId ? `/api/manual-entries/${encodeURIComponent(editor.observationId)}` : "/api/manual-entries",
      { method: editor.observationId ? "PUT" : "POST", headers: JSON_BODY, body: JSON.stringify(body) });
    reply = await answerBody(answer);
  } catch {
    answer = null;
  }
  save.disabled = false;
  if (entry !== editor) return;
  if (answer && answer.status === 409 && editor.observationId) {
    // Changed elsewhere meanwhile: show the current version instead of overwriting it.
    await load();
    if (entry !== editor) return;
    const capability = capabilityById(editor.capabilityId);
    if (capability && capability.manual && typeof capability.manual === "object") {
      editor.observationId = capability.manual.observation_id || editor.observationId;
      editor.alias = capability.alias && typeof capability.name === "string" ? capability.name : "";
      fillEntry(capability, capability.manual);
      editor.host = "keep";
      paintEntryHost();
    }
    const box = $("entry-error");
    box.textContent = text("entry.conflict");
    box.hidden = false;
    return;
  }
  if (!answer || !answer.ok) {
    if (reply.error === "use_bookmark" && bookmarkFromEntry("site", body.url)) return;
    if (reply.error === "bad_url" && body.url.includes("#") && bookmarkFromEntry("fragment", body.url)) return;
    showEntryError(reply);
    return;
  }
  const alias = $("entry-alias").value.trim();
  const aliasChanged = alias !== editor.alias;
  closeEntry();
  await load();
  if (!aliasChanged) return;
  const saved = capabilityById(reply.capability_id);
  if (saved && saved.alias_key) saveCapabilityName(saved.alias_key, alias);
}

function removalQuestion(name, url) {
  return confirmAction(text("entry.remove.confirm"), fill(text("entry.remove.detail"), { name: name || "", url: url || "" }),
    text("entry.remove"), true);
}

async function deleteEntry(observationId) {
  try {
    const answer = await send(`/api/manual-entries/${encodeURIComponent(observationId)}`, { method: "DELETE" });
    return { ok: answer.ok, body: answer.ok ? {} : await answerBody(answer) };
  } catch {
    return { ok: false, body: {} };
  }
}

async function removeEntry() {
  if (!entry || !entry.observationId) return;
  const editor = entry;
  const capability = capabilityById(editor.capabilityId);
  if (!await removalQuestion(capability ? capability.name : $("entry-name").value, entryAddress())) return;
  const done = await deleteEntry(editor.observationId);
  if (entry !== editor) return;
  if (!done.ok) {
    showEntryError(done.body);
    return;
  }
  closeEntry();
  load();
}

async function removeManual(capability) {
  const manual = capability && capability.manual && typeof capability.manual === "object" ? capability.manual : null;
  if (!manual || !manual.observation_id) return;
  const first = list(capability.endpoints).find((endpoint) => endpoint && endpoint.url);
  const url = typeof manual.url === "string" && manual.url ? manual.url : first ? first.url : "";
  if (!await removalQuestion(capability.name, url)) return;
  const done = await deleteEntry(manual.observation_id);
  if (!done.ok) {
    toast(done.body.message || done.body.error || text("entry.remove"));
    return;
  }
  load();
}

function bookmarkFromEntry(reason, url, title) {
  if (!entry || entry.observationId) return false;
  const carry = { url, reason, name: $("entry-name").value.trim() || title || "", alias: $("entry-alias").value.trim() };
  closeEntry();
  openBookmark(null, carry);
  return true;
}

// The bookmark editor.

function openBookmark(id, carry) {
  if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (entryOpen) closeEntry();
  const mark = id ? bookmarkById(id) : null;
  bookmarkEditing = mark ? mark.id : null;
  bookmarkOpen = true;
  layerOpened("bookmark", closeBookmark);
  $("bookmark-panel").hidden = false;
  $("bookmark-title").textContent = text(mark ? "bookmark.edit" : "bookmark.add");
  const from = mark || carry || {};
  $("bookmark-url").value = typeof from.url === "string" ? from.url : "";
  $("bookmark-name").value = mark ? mark.original_name || mark.name || "" : typeof from.name === "string" ? from.name : "";
  $("bookmark-alias").value = typeof from.alias === "string" ? from.alias : "";
  $("bookmark-error").hidden = true;
  markAddress($("bookmark-url"), false);
  const switched = $("bookmark-switched");
  if (carry && carry.reason) {
    switched.replaceChildren(el("span", { text: text(`bookmark.switched.${carry.reason}`) }), reportMark(true));
    switched.hidden = false;
  } else {
    switched.hidden = true;
    switched.replaceChildren();
  }
  $("bookmark-remove").hidden = !mark;
  bookmarkInspectSeq += 1;
  bookmarkFound = null;
  hideReport($("bookmark-report"));
  if (carry && carry.url) {
    $("bookmark-name").focus();
    inspectBookmark();
  } else {
    $("bookmark-url").focus();
  }
}

function closeBookmark() {
  bookmarkEditing = null;
  bookmarkInspectSeq += 1;
  hideReport($("bookmark-report"));
  bookmarkOpen = false;
  $("bookmark-panel").hidden = true;
  layerClosed("bookmark");
}

async function inspectBookmark() {
  const url = $("bookmark-url").value.trim();
  if (!url) return;
  const mine = ++bookmarkInspectSeq;
  bookmarkFound = null;
  $("bookmark-error").hidden = true;
  markAddress($("bookmark-url"), false);
  const report = $("bookmark-report");
  showReport(report, "entry-report muted", "status", [el("span", { text: text("entry.inspecting") })]);
  let answer = null;
  let body = {};
  try {
    answer = await send("/api/bookmarks/inspect", { method: "POST", headers: JSON_BODY, body: JSON.stringify({ url }) });
    body = await answerBody(answer);
  } catch {
    answer = null;
  }
  if (mine !== bookmarkInspectSeq || !bookmarkOpen) return;
  if (!answer || !answer.ok) {
    showReport(report, "entry-report entry-report-error", "alert", [el("span", { text: failureText(body) }), reportMark(false)]);
    markAddress($("bookmark-url"), true);
    return;
  }
  const icon = typeof body.icon === "string" && body.icon ? body.icon : null;
  bookmarkFound = { url, icon };
  const scheme = String(body.scheme || "").toLowerCase();
  const web = scheme === "http" || scheme === "https";
  const existing = body.existing && typeof body.existing === "object" ? body.existing : null;
  const taken = Boolean(existing) && String(existing.id) !== String(bookmarkEditing);
  const parts = [];
  if (!web) parts.push(fill(text("bookmark.inspect.other"), { scheme: scheme.toUpperCase() }));
  if (body.reachable === true && body.status) parts.push(`HTTP ${body.status}`);
  if (body.reachable === false) parts.push(fill(text("entry.unreachable"), { error: reachWord(body.error), port: body.port ?? "" }));
  if (web && !icon) parts.push(text("bookmark.inspect.noicon"));
  if (taken) parts.push(fill(text("bookmark.inspect.duplicate"), { name: existing.name ?? "" }));
  const children = [];
  if (icon) {
    const label = text(body.icon_origin === "unverified" ? "bookmark.inspect.icon.unverified" : "bookmark.inspect.icon");
    children.push(el("img", { className: "bookmark-preview", src: `/api/icons/${encodeURIComponent(icon)}`, alt: label,
      "aria-label": label, "data-tip": label }));
  }
  children.push(el("span", { text: parts.join(" · ") }), reportMark(body.reachable !== false && !taken), ...tlsWarning(body.tls));
  showReport(report, "entry-report", "status", children);
  if (taken) markAddress($("bookmark-url"), true);
  if (!$("bookmark-name").value.trim() && typeof body.title === "string" && body.title) $("bookmark-name").value = body.title;
}

async function saveBookmark() {
  $("bookmark-error").hidden = true;
  markAddress($("bookmark-url"), false);
  const url = $("bookmark-url").value.trim();
  const body = { url };
  const name = $("bookmark-name").value.trim();
  if (name) body.name = name;
  const alias = $("bookmark-alias").value.trim();
  if (alias) body.alias = alias;
  if (bookmarkFound && bookmarkFound.url === url && bookmarkFound.icon) body.icon = bookmarkFound.icon;
  const editing = bookmarkEditing;
  const save = $("bookmark-save");
  save.disabled = true;
  let answer = null;
  let reply = {};
  try {
    answer = await send(editing ? `/api/bookmarks/${encodeURIComponent(editing)}` : "/api/bookmarks",
      { method: editing ? "PUT" : "POST", headers: JSON_BODY, body: JSON.stringify(body) });
    reply = await answerBody(answer);
  } catch {
    answer = null;
  }
  save.disabled = false;
  if (!bookmarkOpen || bookmarkEditing !== editing) return;
  if (!answer || !answer.ok) {
    const box = $("bookmark-error");
    box.textContent = failureText(reply);
    box.hidden = false;
    if (reply.error === "bad_url" || reply.error === "duplicate") markAddress($("bookmark-url"), true);
    return;
  }
  closeBookmark();
  load();
  loadPins();
  if (!editing) toast(fill(text("bookmark.saved"), { name: reply.name ?? "" }));
}

async function removeBookmark(mark) {
  if (!mark) return;
  const question = fill(text("bookmark.remove.detail"), { name: mark.name || "", url: mark.url || "" });
  if (!await confirmAction(text("bookmark.remove.confirm"), question, text("bookmark.remove"), true)) return;
  let answer = null;
  let reply = {};
  try {
    answer = await send(`/api/bookmarks/${encodeURIComponent(mark.id)}`, { method: "DELETE" });
    if (!answer.ok) reply = await answerBody(answer);
  } catch {
    answer = null;
  }
  if (!answer || !answer.ok) {
    if (bookmarkOpen) {
      const box = $("bookmark-error");
      box.textContent = failureText(reply);
      box.hidden = false;
    } else {
      toast(failureText(reply));
    }
    return;
  }
  if (bookmarkOpen && String(bookmarkEditing) === String(mark.id)) closeBookmark();
  load();
  loadPins();
}

(function wireEditors() {
  const scheme = $("entry-scheme");
  if (!scheme) return;
  scheme.replaceChildren(...ENTRY_SCHEMES.map(([name]) => el("option", { value: name,
    text: name === "webdavs" ? "WebDAVS" : schemeLabel(name) })));
  const url = $("entry-url");
  const port = $("entry-port");
  let pasted = false;
  const changed = () => {
    if (!entry) return;
    entry.target = null;
    entry.suggestion = null;
    paintEntryHost();
    inspectEntry();
  };
  url.addEventListener("paste", () => {
    pasted = true;
  });
  url.addEventListener("input", () => {
    takeScheme();
    if (pasted) takePort();
    pasted = false;
    if (url.getAttribute("aria-invalid") === "true") {
      markAddress(url, false);
      hideReport($("entry-report"));
    }
  });
  url.addEventListener("change", changed);
  port.addEventListener("input", () => {
    const digits = port.value.replace(/\D/g, "").slice(0, 5);
    if (digits !== port.value) port.value = digits;
  });
  port.addEventListener("change", changed);
  scheme.addEventListener("change", () => {
    portPlaceholder();
    changed();
  });
  $("entry-inspect").addEventListener("click", () => inspectEntry());
  $("entry-close").addEventListener("click", () => closeEntry());
  $("entry-remove").addEventListener("click", () => removeEntry());
  $("entry-form").addEventListener("submit", (event) => {
    event.preventDefault();
    saveEntry();
  });

  const markUrl = $("bookmark-url");
  markUrl.addEventListener("input", () => {
    if (markUrl.getAttribute("aria-invalid") !== "true") return;
    markAddress(markUrl, false);
    bookmarkInspectSeq += 1;
    hideReport($("bookmark-report"));
  });
  markUrl.addEventListener("change", () => inspectBookmark());
  $("bookmark-inspect").addEventListener("click", () => inspectBookmark());
  $("bookmark-close").addEventListener("click", () => closeBookmark());
  $("bookmark-remove").addEventListener("click", () => {
    const mark = bookmarkEditing ? bookmarkById(bookmarkEditing) : null;
    if (mark) removeBookmark(mark);
  });
  $("bookmark-form").addEventListener("submit", (event) => {
    event.preventDefault();
    saveBookmark();
  });

  for (const [id, open] of [["settings-entry", () => openEntry(null)], ["settings-bookmark", () => openBookmark(null)]]) {
    const button = $(id);
    if (button) button.addEventListener("click", open);
  }
})();
