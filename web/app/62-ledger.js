// The device ledger: every device and site with its services, names, groups and icon tools.

const LEDGER_FILTERS = ["all", "current", "offline", "external"];
const NAME_LIMIT = 48;
const ICON_TYPES = "image/png,image/jpeg,image/webp,image/x-icon,.ico";
const FETCH_MISS_FORMAT = ["too_large", "svg_refused", "unsupported_image", "empty"];
const narrowLedger = window.matchMedia("(max-width: 720px)");

let ledgerQuery = "";
let ledgerFilter = "all";
const ledgerUnfolded = new Set();
let ledgerDeferred = false;
// A repaint asked for while the candidates reloaded; their answer paints.
let ledgerOwed = false;
let renamingDevice = null;
const iconStatus = new Map();
let iconTarget = null;

const JSON_HEADERS = { "content-type": "application/json" };

function toggleLedger() {
  if (ledgerOpen) {
    closeLedger();
    return;
  }
  ledgerOpen = true;
  if (typeof loadCandidates === "function") loadCandidates();
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
  layerOpened("ledger", closeLedger);
  paintLedger();
  if (typeof pollControls === "function") pollControls();
}

function closeLedger() {
  ledgerOpen = false;
  renamingDevice = null;
  paintLedger();
  layerClosed("ledger");
}

// Other views ask for a repaint under this name. While the candidates reload, the open ledger
// waits for them: their answer paints it once with both (a state load starts that reload).
function renderLedger() {
  if (ledgerOpen && typeof candidatesLoading === "function" && candidatesLoading()) ledgerOwed = true;
  else paintLedger();
}

function closeIconMenus() {
  for (const menu of document.querySelectorAll(".cap-menu[open]")) menu.open = false;
}

// A name field or group picker with the focus means the user is typing or choosing.
function ledgerBusy(panel) {
  const focused = document.activeElement;
  if (!focused || !panel.contains(focused)) return false;
  if (focused.matches(".device-rename:not([data-done]), .device-group")) return true;
  return false;
}

function controlHeld(panel) {
  const focused = document.activeElement;
  return Boolean(focused && panel.contains(focused) && focused.closest(".control-panel") &&
    focused.matches("input[type=range], select"));
}

function paintLedger() {
  const panel = $("ledger");
  if (!panel) return;
  const count = $("count");
  if (count) count.setAttribute("aria-expanded", ledgerOpen ? "true" : "false");
  panel.hidden = !ledgerOpen;
  if (!ledgerOpen) return;
  if (ledgerBusy(panel)) return;
  if (panel.querySelector(".cap-menu[open]") || controlHeld(panel)) {
    ledgerDeferred = true;
    return;
  }
  ledgerDeferred = false;
  ledgerOwed = false;
  ledgerQuery = $("ledger-search").value.trim();
  for (const button of panel.querySelectorAll("[data-filter]")) {
    button.setAttribute("aria-checked", button.dataset.filter === ledgerFilter ? "true" : "false");
  }
  const all = list(state.entities).map((entity) => ({ entity, name: deviceName(entity.id, entity.display_name) }));
  all.sort((a, b) => compareNames(a.name, b.name));
  const ordered = all.filter((row) => row.entity.kind !== "site").concat(all.filter((row) => row.entity.kind === "site"))
    .map((row) => row.entity);
  const words = ledgerQuery.toLowerCase().split(/\s+/).filter((word) => word);
  const entities = ordered.filter((entity) => ledgerKeeps(entity, words));
  const marks = list(state.bookmarks).slice().sort((a, b) => compareNames(a.name || "", b.name || ""));
  const shownMarks = ledgerFilter === "all" || ledgerFilter === "external"
    ? marks.filter((mark) => words.every((word) => bookmarkHay(mark).includes(word))) : [];
  const total = ordered.length + marks.length;
  const shown = entities.length + shownMarks.length;
  $("ledger-shown").textContent = shown === total ? "" : fill(text("ledger.shown"), { shown, total });
  const parts = [];
  if (typeof ledgerQueue === "function") parts.push(ledgerQueue());
  if (!entities.length && !shownMarks.length) {
    parts.push(el("p", { className: "muted ledger-none", text: text("ledger.none") }));
  } else if (entities.length) {
    parts.push(narrowLedger.matches ? ledgerCards(entities) : ledgerTable(entities));
  }
  if (shownMarks.length) parts.push(bookmarkLedger(shownMarks));
  $("ledger-body").replaceChildren(...parts);
}

function ledgerHay(entity) {
  const parts = [entity.display_name, deviceName(entity.id, entity.display_name), ...list(entity.aliases), ...locatorIps(entity)];
  for (const mac of list(entity.macs)) parts.push(mac, String(mac).replace(/[:-]/g, ""));
  for (const capability of entityCapabilities(entity.id)) {
    parts.push(capability.name, text(`kind.${capability.kind || "unknown"}`));
    for (const endpoint of list(capability.endpoints)) {
      if (!endpoint) continue;
      parts.push(endpoint.scheme, endpoint.host, endpoint.port, endpoint.url, serviceCaption(endpoint.service_type));
    }
  }
  for (const row of list(entity.background)) parts.push(serviceCaption(row && row.service_type));
  return parts.filter((part) => part !== undefined && part !== null && part !== "").join(" ").toLowerCase();
}

function ledgerKeeps(entity, words) {
  const presence = entity.presence || "absent";
  if (ledgerFilter === "current" && presence !== "current") return false;
  if (ledgerFilter === "offline" && presence === "current") return false;
  if (ledgerFilter === "external" && entity.kind !== "site") return false;
  if (!words.length) return true;
  const hay = ledgerHay(entity);
  return words.every((word) => hay.includes(word));
}

function sortedCapabilities(entity) {
  return entityCapabilities(entity.id).slice().sort((a, b) => compareNames(a.name || "", b.name || ""));
}

// Endpoints that would show the same line (scheme, port, policy, reachability) show once.
function endpointLines(capability) {
  const endpoints = list(capability.endpoints).filter((endpoint) => endpoint);
  if (!endpoints.length) return [{ capability, endpoint: null }];
  const seen = new Set();
  const lines = [];
  for (const endpoint of endpoints) {
    const key = JSON.stringify([endpoint.scheme, endpoint.port, endpoint.policy, endpoint.reachability]);
    if (seen.has(key)) continue;
    seen.add(key);
    lines.push({ capability, endpoint });
  }
  return lines;
}

function ledgerTable(entities) {
  const head = el("tr", {}, [["ledger.entity", "entity"], ["ledger.presence", "presence"], ["ledger.capability", "capability"],
    ["ledger.protocol", "protocol"], ["ledger.policy", "policy"], ["ledger.reach", "reach"]]
    .map(([key, name]) => el("th", { className: name, text: text(key) })));
  const body = el("tbody");
  let sites = false;
  for (const entity of entities) {
    if (entity.kind === "site" && !sites) {
      sites = true;
      body.append(el("tr", { className: "section" }, [el("td", { colspan: "6", text: text("group.external") })]));
    }
    const rows = [];
    for (const capability of sortedCapabilities(entity)) {
      const lines = endpointLines(capability);
      lines.forEach((line, index) => {
        const cells = index === 0 ? [capabilityCell(capability, entity, lines.length)] : [];
        rows.push(cells.concat(protocolCell(line, entity), policyCell(line), reachCell(line)));
      });
    }
    const background = list(entity.background);
    if (!rows.length && !background.length) rows.push([capabilityCell(null, entity, 1), protocolCell(null), policyCell(null), reachCell(null)]);
    if (background.length) rows.push(backgroundCells(entity.id, background));
    const presence = entity.presence || "absent";
    rows.forEach((cells, index) => {
      const row = el("tr", { className: index === 0 ? "entity" : null, "data-entity": entity.id });
      if (index === 0) {
        row.append(el("td", { className: "name", rowspan: String(rows.length) }, [ledgerName(entity)]),
          el("td", { className: presence === "current" ? "presence" : "presence muted", rowspan: String(rows.length) },
            [presenceMark(presence)]));
      }
      row.append(...cells);
      body.append(row);
    });
  }
  return el("table", { className: "ledger-table" }, [el("thead", {}, [head]), body]);
}

function cellBox(cell) {
  const box = el("div", { className: cell.className });
  box.append(...cell.childNodes);
  return box;
}

function ledgerCards(entities) {
  const cards = el("div", { className: "ledger-cards" });
  for (const entity of entities) {
    const head = el("div", { className: "ledger-card-head" }, [presenceMark(entity.presence || "absent"), ledgerName(entity)]);
    if (entity.kind === "site") head.append(el("span", { className: "tag", text: text("group.external") }));
    const card = el("div", { className: "ledger-card", "data-entity": entity.id }, [head]);
    for (const capability of sortedCapabilities(entity)) {
      const block = el("div", { className: "card-capability" }, [cellBox(capabilityCell(capability, entity, 1))]);
      for (const line of endpointLines(capability)) {
        block.append(el("div", { className: "card-line" }, [cellBox(protocolCell(line, entity)), cellBox(policyCell(line)),
          cellBox(reachCell(line))]));
      }
      card.append(block);
    }
    const background = list(entity.background);
    if (background.length) {
      card.append(el("div", { className: "card-background" }, backgroundCells(entity.id, background).slice(0, 2).map(cellBox)));
    }
    cards.append(card);
  }
  return cards;
}

function ledgerName(entity) {
  const shown = deviceName(entity.id, entity.display_name);
  const box = el("div", { className: "ledger-name" }, [el("span", { className: "device-name", text: shown })]);
  const key = entityNameKey(entity);
  if (key) {
    const slot = `entity:${entity.id}`;
    if (renamingDevice === slot) box.append(renameField(key, entityUserName(entity), paintLedger));
    else box.append(aliasButton(slot, paintLedger));
    box.append(groupPicker(key, entityUserGroup(entity), autoGroup(entity, entityCapabilities(entity.id))));
  }
  const raw = typeof entity.display_name === "string" ? entity.display_name : "";
  if (shown !== raw) {
    const line = PLACEHOLDER_NAME.test(raw) ? list(entity.macs)[0] || raw : raw;
    box.append(el("div", { className: "muted raw-name", text: line }));
  }
  return box;
}

function capabilityCell(capability, entity, span) {
  const cell = el("td", { className: "cap", rowspan: span > 1 ? String(span) : null });
  if (!capability) {
    cell.className = "cap muted";
    cell.append("—");
    return cell;
  }
  const kindText = text(`kind.${capability.kind || "unknown"}`);
  const unnamed = (!capability.alias && !capability.name) || capability.name === entity.display_name;
  const head = el("div", { className: "cap-head" }, [artwork(capability.icon, capability.kind || "unknown"),
    el("span", { className: "cap-name", text: unnamed ? kindText : capability.name })]);
  if (capability.manual) {
    const key = capability.manual.origin === "candidate" ? "entry.found" : "entry.manual";
    head.append(el("span", { className: "tag entry-tag", tabindex: "0", "data-tip": text(`${key}.tip`), text: text(key) }));
  }
  cell.append(head);
  if (!unnamed) cell.append(el("div", { className: "muted cap-kind", text: kindText }));
  const presence = capability.presence || "absent";
  if (presence !== (entity.presence || "absent")) cell.append(el("div", { className: "cap-presence" }, [presenceMark(presence)]));
  if (capability.manual) {
    if (capability.manual.host_binding === "needs_confirmation") {
      cell.append(el("div", { className: "binding-warn", text: text("entry.binding") }));
    }
    for (const endpoint of list(capability.endpoints)) {
      const follow = endpoint && endpoint.follow;
      if (!follow || (follow.state !== "moved" && follow.state !== "ambiguous")) continue;
      let note = fill(text(`follow.${follow.state}`), { current: follow.current ?? "", original: follow.original ?? "" });
      if (follow.tls_may_mismatch) note += ` · ${text("follow.tls")}`;
      cell.append(el("div", { className: follow.state === "moved" ? "muted follow-note" : "binding-warn", text: note }));
    }
  }
  cell.append(capabilityTools(capability));
  if (capability.control && typeof controlPanel === "function") cell.append(controlPanel(capability));
  return cell;
}

function protocolCell(line, entity) {
  const cell = el("td", { className: "protocol" });
  if (!line || !line.endpoint) {
    cell.className = "protocol muted";
    cell.append("—");
    return cell;
  }
  const { capability, endpoint } = line;
  const row = el("div", { className: "protocol-line" });
  const mark = schemeMark(endpoint.scheme, endpoint.policy === "allow");
  if (mark) row.append(mark);
  const slot = `cap:${capability.id}:${endpoint.scheme}:${endpoint.port}`;
  if (renamingDevice === slot && capability.alias_key) {
    row.append(el("span", { className: "protocol-caption", text: schemeLabel(endpoint.scheme) || text("protocol.unknown") }),
      renameField(capability.alias_key, capability.alias ? capability.name : "", paintLedger, {
        save: saveCapabilityName, label: text("capability.rename"),
        placeholder: capability.original_name || text("device.rename.placeholder2"),
      }));
  } else {
    const port = typeof endpoint.port === "number" ? endpoint.port : portOf(endpoint.url);
    const detail = capabilityDetail(capability, deviceName(entity.id, entity.display_name), endpoint.scheme, port);
    row.append(el("span", { className: "protocol-caption", text: schemeCaption({ scheme: endpoint.scheme, detail }) }));
    if (capability.alias_key) row.append(aliasButton(slot, paintLedger, text("capability.rename")));
  }
  cell.append(row);
  return cell;
}

function policyCell(line) {
  const policy = line && line.endpoint ? line.endpoint.policy : null;
  const cell = el("td", { className: policy === "allow" ? "policy" : "policy muted" });
  if (!policy) {
    cell.append("—");
    return cell;
  }
  const label = text(`policy.${policy}`);
  const name = { allow: "check", ask: "ask", deny: "ignore" }[policy] || "dot";
  cell.append(el("span", { className: "policy-mark", role: "img", "data-tip": label, "aria-label": label }, [icon(name)]));
  return cell;
}

function reachCell(line) {
  if (!line || !line.endpoint) return el("td", { className: "reach muted", text: "—" });
  return el("td", { className: "reach" }, [reachDot(line.endpoint.reachability || "unknown")]);
}

function backgroundCells(entityId, background) {
  const rows = list(background).filter((row) => row).slice()
    .sort((a, b) => compareNames(serviceCaption(a.service_type), serviceCaption(b.service_type)));
  const open = ledgerUnfolded.has(entityId);
  const fold = el("button", { type: "button", className: "fold", "aria-expanded": open ? "true" : "false",
    text: text("ledger.background") });
  fold.addEventListener("click", (event) => {
    event.stopPropagation();
    if (ledgerUnfolded.has(entityId)) ledgerUnfolded.delete(entityId);
    else ledgerUnfolded.add(entityId);
    paintLedger();
  });
  const name = el("td", { className: "background" }, [fold,
    el("span", { className: "muted", text: fill(text("ledger.background.count"), { n: rows.length }) })]);
  const tags = el("td", { className: open ? "protocol muted stacked" : "protocol muted" }, rows.map((row) => serviceTag(row.service_type,
    open ? fill(text("ledger.instances"), { current: row.current ?? 0, total: row.total ?? 0 }) : "")));
  return [name, tags, policyCell({ endpoint: { policy: "deny" } }), el("td", { className: "reach muted", text: "—" })];
}

function bookmarkTarget(mark) {
  return { id: mark.capability_id || `bookmark:${mark.id}`, scheme: null, kind: "bookmark", bookmark: mark,
    endpoints: [{ scheme: mark.scheme, url: mark.url }], icon: mark.icon, icon_pending: mark.icon_pending,
    icon_origin: mark.icon_origin };
}

function bookmarkLedger(marks) {
  const head = el("tr", {}, [el("th", { text: text("ledger.bookmarks") }), el("th", { text: text("entry.url") })]);
  const body = el("tbody");
  for (const mark of marks) {
    const cell = el("td", { className: "cap" }, [el("div", { className: "cap-head" }, [artwork(mark.icon, "bookmark"),
      el("span", { className: "cap-name", text: mark.name || "" })])]);
    if (mark.alias && mark.alias !== mark.original_name) cell.append(el("div", { className: "muted", text: mark.original_name || "" }));
    cell.append(capabilityTools(bookmarkTarget(mark)));
    body.append(el("tr", { "data-bookmark": mark.id }, [cell, el("td", { className: "bookmark-url", text: mark.url || "" })]));
  }
  return el("table", { className: "bookmark-ledger" }, [el("thead", {}, [head]), body]);
}

// Names and groups.

function aliasButton(slot, repaint, label) {
  const tip = label || text("device.rename");
  const button = el("button", { type: "button", className: "device-alias", "data-tip": tip, "aria-label": tip }, [icon("pencil")]);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    renamingDevice = slot;
    repaint();
  });
  return button;
}

function renameField(key, current, repaint, options = {}) {
  const label = options.label || text("device.rename");
  const field = el("input", { type: "text", className: "device-rename", maxlength: String(NAME_LIMIT), autocomplete: "off",
    placeholder: options.placeholder || text("device.rename.placeholder2"), "aria-label": label });
  field.value = current || "";
  let done = false;
  const finish = (commit) => {
    if (done) return;
    done = true;
    field.dataset.done = "1";
    renamingDevice = null;
    const name = field.value.trim();
    if (commit && name !== String(current || "").trim()) (options.save || saveDeviceName)(key, name);
    else repaint();
  };
  field.addEventListener("keydown", (event) => {
    if (imeComposing(event)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      finish(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      finish(false);
    }
  });
  field.addEventListener("blur", () => finish(true));
  field.addEventListener("click", (event) => event.stopPropagation());
  requestAnimationFrame(() => {
    if (!field.isConnected || done) return;
    field.focus();
    field.select();
  });
  return field;
}

async function saveNames(path, member, key, name, candidates) {
  const rerender = () => {
    renderBrowse();
    if (candidates && typeof paintCandidates === "function") paintCandidates();
  };
  let answer;
  try {
    answer = await send(path, { method: "PUT", headers: JSON_HEADERS, body: JSON.stringify({ key, name: String(name).trim() }) });
  } catch {
    toast(text("entry.failed"));
    rerender();
    return false;
  }
  if (!answer.ok) {
    toast(await failureMessage(answer));
    rerender();
    if (candidates) load();
    return false;
  }
  let body = null;
  try {
    body = await answer.json();
  } catch {
    body = null;
  }
  if (body && body.names && typeof body.names === "object") state[member] = body.names;
  rerender();
  load();
  return true;
}

function saveDeviceName(key, name) {
  return saveNames("/api/device-names", "device_names", key, name, false);
}

function saveCapabilityName(key, name) {
  return saveNames("/api/capability-names", "capability_names", key, name, true);
}

// The group options in the current words, built once per locale and cloned into each picker.
function groupOptions() {
  const words = DEVICE_GROUPS.map(groupLabel);
  return drawing(`group-options:${words.join("\n")}`, () => {
    const options = document.createDocumentFragment();
    DEVICE_GROUPS.forEach((group, index) => options.append(el("option", { value: group, text: words[index] })));
    return options;
  });
}

function groupPicker(key, current, auto) {
  const label = text("device.group");
  const select = el("select", { className: current ? "device-group set" : "device-group", "aria-label": label, "data-tip": label });
  select.append(el("option", { value: "", text: auto ? fill(text("device.group.auto"), { group: groupLabel(auto) }) : text("device.group.auto.none") }),
    groupOptions());
  const chosen = DEVICE_GROUPS.indexOf(current);
  if (chosen >= 0) select.options[chosen + 1].selected = true;
  select.addEventListener("click", (event) => event.stopPropagation());
  select.addEventListener("change", () => saveDeviceGroup(key, select.value || null, select));
  return select;
}

async function saveDeviceGroup(key, group, select) {
  let answer;
  try {
    answer = await send("/api/device-groups", { method: "PUT", headers: JSON_HEADERS, body: JSON.stringify({ key, group }) });
  } catch {
    answer = null;
  }
  if (!answer || !answer.ok) {
    toast(answer ? await failureMessage(answer) : text("entry.failed"));
    if (select) select.blur();
    renderBrowse();
    return false;
  }
  let body = null;
  try {
    body = await answer.json();
  } catch {
    body = null;
  }
  if (body && body.groups && typeof body.groups === "object") state.device_groups = body.groups;
  if (select) select.blur();
  renderBrowse();
  if (typeof paintCandidates === "function") paintCandidates();
  load();
  return true;
}

// Icon tools.

function capabilityTools(capability) {
  const id = capability.id;
  const box = el("div", { className: "cap-tools" });
  box.addEventListener("click", (event) => event.stopPropagation());
  const actions = el("div", { className: "cap-actions" });
  const on = pinned(id);
  const pin = el("button", { type: "button", className: on ? "cap-pin on" : "cap-pin", "aria-pressed": on ? "true" : "false",
    text: text(on ? "launchpad.unpin" : "launchpad.pin") });
  pin.addEventListener("click", () => {
    togglePin(id, capability.scheme || null);
    paintLedger();
  });
  actions.append(pin);
  const action = (key, danger, run) => {
    const button = el("button", { type: "button", className: danger ? "danger" : null, text: text(key) });
    button.addEventListener("click", run);
    actions.append(button);
  };
  if (capability.bookmark) {
    action("entry.edit", false, () => openBookmark(capability.bookmark.id));
    action("bookmark.remove", true, () => removeBookmark(capability.bookmark));
  } else if (capability.manual) {
    action("entry.edit", false, () => openEntry(id));
    action("entry.remove", true, () => removeManual(capability));
  }
  box.append(actions, iconMenu(capability));
  if (capability.icon_pending) {
    const confirm = el("button", { type: "button", className: "link-button", text: text("icon.confirm") });
    confirm.addEventListener("click", () => assignIcon(id, capability.icon_pending));
    box.append(el("div", { className: "cap-status warn" }, [artwork(capability.icon_pending, capability.kind || "unknown"),
      el("span", { text: text("icon.pending") }), confirm]));
  }
  const status = iconStatus.get(id);
  if (status) {
    const line = el("div", { className: `cap-status ${status.tone}`, role: status.tone === "error" ? "alert" : "status" },
      [el("span", { text: status.message })]);
    if (status.tone !== "busy") {
      const dismiss = el("button", { type: "button", className: "cap-dismiss", "aria-label": "close", text: "×" });
      dismiss.addEventListener("click", () => setIconStatus(id));
      line.append(dismiss);
    }
    box.append(line);
  }
  return box;
}

function iconMenu(capability) {
  const menu = el("details", { className: "cap-menu" });
  const summary = el("summary", { text: text("icon.menu") });
  // A closed menu shows only its summary: its items are built as it opens.
  const build = () => {
    if (!menu.querySelector(".cap-menu-items")) {
      menu.append(el("div", { className: "cap-menu-items", role: "menu" }, iconMenuItems(capability, menu)));
    }
  };
  summary.addEventListener("click", () => {
    build();
    for (const other of document.querySelectorAll(".cap-menu[open]")) if (other !== menu) other.open = false;
  });
  menu.addEventListener("toggle", () => {
    if (menu.open) build();
    else if (ledgerDeferred) setTimeout(paintLedger, 0);
  });
  menu.append(summary);
  return menu;
}

function iconMenuItems(capability, menu) {
  const id = capability.id;
  const item = (key, run, disabled) => {
    const button = el("button", { type: "button", role: "menuitem", text: text(key), disabled: Boolean(disabled) });
    button.addEventListener("click", () => {
      menu.open = false;
      run();
    });
    return button;
  };
  const web = list(capability.endpoints).some((endpoint) => endpoint && ["http", "https"].includes(String(endpoint.scheme).toLowerCase()));
  const status = iconStatus.get(id);
  return [item("icon.upload", () => pickIcon(id)),
    web ? item("icon.fetch", () => fetchIcon(id), status && status.tone === "busy") : null,
    capability.icon_origin ? item("icon.reset", () => assignIcon(id, null)) : null].filter((button) => button);
}

function setIconStatus(capabilityId, tone, message) {
  if (message) iconStatus.set(capabilityId, { tone, message });
  else iconStatus.delete(capabilityId);
  if (ledgerOpen) paintLedger();
}

function pickIcon(capabilityId) {
  const input = $("icon-file");
  if (!input) return;
  iconTarget = capabilityId;
  input.setAttribute("accept", ICON_TYPES);
  input.value = "";
  input.click();
}

async function uploadIcon(capabilityId, file) {
  setIconStatus(capabilityId, "busy", text("icon.uploading"));
  let answer;
  try {
    answer = await send("/api/icons", { method: "POST", headers: { "content-type": file.type || "application/octet-stream" }, body: file });
  } catch {
    setIconStatus(capabilityId, "error", text("entry.failed"));
    return;
  }
  if (!answer.ok) {
    setIconStatus(capabilityId, "error", await failureMessage(answer));
    return;
  }
  let body = null;
  try {
    body = await answer.json();
  } catch {
    body = null;
  }
  if (!body || typeof body.hash !== "string") {
    setIconStatus(capabilityId, "error", text("entry.failed"));
    return;
  }
  await assignIcon(capabilityId, body.hash);
}

async function assignIcon(capabilityId, hash) {
  const kind = isBookmark(capabilityId) ? "bookmark" : "capability";
  let answer;
  try {
    answer = await send("/api/icons/assignments", { method: "PUT", headers: JSON_HEADERS,
      body: JSON.stringify({ target_kind: kind, target_id: capabilityId, hash }) });
  } catch {
    setIconStatus(capabilityId, "error", text("entry.failed"));
    return;
  }
  if (!answer.ok) {
    setIconStatus(capabilityId, "error", await failureMessage(answer));
    return;
  }
  setIconStatus(capabilityId);
  load();
}

async function fetchIcon(capabilityId) {
  setIconStatus(capabilityId, "busy", text("icon.fetching"));
  let answer;
  try {
    answer = await send("/api/icons/fetch", { method: "POST", headers: JSON_HEADERS, body: JSON.stringify({ capability_id: capabilityId }) });
  } catch {
    setIconStatus(capabilityId, "error", text("entry.failed"));
    return;
  }
  let body = null;
  try {
    body = await answer.json();
  } catch {
    body = null;
  }
  if (!answer.ok) {
    setIconStatus(capabilityId, "error", iconMissMessage(body, answer.status));
    return;
  }
  const got = body && typeof body === "object" ? body : {};
  if (got.kept_upload === true) setIconStatus(capabilityId, "info", text("icon.kept"));
  else if (got.origin === "unverified") setIconStatus(capabilityId, "info", text("icon.got.pending"));
  else setIconStatus(capabilityId, "ok", text("icon.got"));
  load();
}

function iconMissMessage(body, status) {
  const answer = body && typeof body === "object" ? body : {};
  const reason = String(answer.reason || answer.error || status);
  const tried = answer.tried;
  const http = /^http_(\d+)$/.exec(reason);
  let message;
  if (answer.page_reachable === false) message = fill(text("icon.miss.page"), { reason });
  else if (reason === "not_declared" || tried === undefined || tried === null) message = text("icon.miss.none");
  else if (reason === "cross_class") message = fill(text("icon.miss.cross"), { tried });
  else if (FETCH_MISS_FORMAT.includes(reason)) message = fill(text("icon.miss.format"), { tried });
  else if (http) message = fill(text("icon.miss.http"), { tried, status: http[1] });
  else if (answer.error === "icon_not_found") message = fill(text("icon.miss.network"), { tried, reason });
  else if (typeof answer.message === "string" && answer.message) message = answer.message;
  else message = fill(text("icon.failed"), { reason });
  return `${message} ${text("icon.miss.upload")}`;
}

// Inputs.
(function wireLedger() {
  const panel = $("ledger");
  if (!panel) return;
  $("count").addEventListener("click", (event) => {
    event.stopPropagation();
    toggleLedger();
  });
  $("ledger-search").addEventListener("input", () => paintLedger());
  for (const button of panel.querySelectorAll("[data-filter]")) {
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      if (LEDGER_FILTERS.includes(button.dataset.filter)) ledgerFilter = button.dataset.filter;
      paintLedger();
    });
  }
  $("ledger-close").addEventListener("click", () => closeLedger());
  $("ledger-entry").addEventListener("click", () => openEntry(null));
  $("ledger-bookmark").addEventListener("click", () => openBookmark(null));
  const file = $("icon-file");
  file.setAttribute("accept", ICON_TYPES);
  file.addEventListener("change", () => {
    const chosen = file.files && file.files[0];
    const target = iconTarget;
    iconTarget = null;
    if (chosen && target) uploadIcon(target, chosen);
  });
  narrowLedger.addEventListener("change", () => paintLedger());
  panel.addEventListener("focusout", (event) => {
    // A held control gave up the focus: the repaint it held back runs on the next turn.
    if (ledgerDeferred && event.target instanceof Element && event.target.closest(".control-panel")) setTimeout(paintLedger, 0);
  });
})();
