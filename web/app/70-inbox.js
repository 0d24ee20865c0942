// The inbox: pending work, candidate services grouped by host, service-type policies, and the
// same work as the ledger's needs-attention queue.

let candidates = [];
let candidateSimilar = [];
const candidateCompared = new Map();
let candidatesUnfolded = null;
let candidateRequest = 0;
// The newest reload that has ended; below candidateRequest while one is under way.
let candidateAnswered = 0;
let protocolFocus = null;
let protocolQuery = "";
let protocolGroups = new Set(["ask"]);
let protocolGroupsBeforeFilter = null;

const POLICY_GROUPS = ["ask", "allow", "deny"];
const UUID_LIKE = /^[0-9a-f]{8}-[0-9a-f-]{20,}$/i;

const SERVICE_TITLES = {
  "_http._tcp": "HTTP", "_https._tcp": "HTTPS", "_ssh._tcp": "SSH", "_telnet._tcp": "Telnet",
  "_smb._tcp": "SMB", "_nfs._tcp": "NFS", "_afpovertcp._tcp": "AFP", "_ftp._tcp": "FTP",
  "_sftp-ssh._tcp": "SFTP", "_rfb._tcp": "VNC", "_vnc._tcp": "VNC", "_rdp._tcp": "RDP",
  "_airplay._tcp": "AirPlay", "_raop._tcp": "RAOP", "_daap._tcp": "DAAP", "_dacp._tcp": "DACP",
  "_companion-link._tcp": "Companion Link", "_device-info._tcp": "Device Info", "_hue._tcp": "Hue",
  "_amzn-alexa._tcp": "Alexa", "_googlecast._tcp": "Google Cast", "_spotify-connect._tcp": "Spotify",
  "_webdav._tcp": "WebDAV", "_webdavs._tcp": "WebDAV", "_asquic._udp": "ASQUIC", "_asquic._tcp": "ASQUIC",
  "_ipp._tcp": "IPP", "_ipps._tcp": "IPP", "_printer._tcp": "Printer", "_homekit._tcp": "HomeKit",
  "_hap._tcp": "HomeKit", "_matter._tcp": "Matter", "_sleep-proxy._udp": "Sleep Proxy",
  "_airport._tcp": "AirPort", "_adisk._tcp": "AirDisk", "_eppc._tcp": "EPPC",
};

if ($("protocols")) $("protocols").tabIndex = -1;

function repaintLedger() {
  if (!ledgerOpen) return;
  if (typeof paintLedger === "function") paintLedger();
  else if (typeof renderLedger === "function") renderLedger();
}

function candidatesLoading() {
  return candidateAnswered !== candidateRequest;
}

async function loadCandidates() {
  const mine = ++candidateRequest;
  let body = null;
  try {
    const answer = await fetch("/api/candidates");
    if (answer.ok) body = await answer.json();
  } catch {
    body = null;
  }
  if (mine !== candidateRequest) return;
  candidateAnswered = mine;
  const owed = ledgerOpen && typeof ledgerOwed !== "undefined" && ledgerOwed;
  if (!body || typeof body !== "object") {
    if (owed) repaintLedger();
    return;
  }
  const next = list(body.candidates);
  const nextSimilar = list(body.similar);
  // The same lists as shown need no second paint of what the state load already painted.
  const same = JSON.stringify([next, nextSimilar]) === JSON.stringify([candidates, candidateSimilar]);
  candidates = next;
  candidateSimilar = nextSimilar;
  markProtocolAlert();
  if (!same) paintCandidates();
  else if (owed) repaintLedger();
}

function paintCandidates() {
  repaintLedger();
  paintInbox();
}

// Pending work.

function missingPins() {
  if (typeof pinboard === "undefined" || !pinboard) return [];
  return list(pinboard.pins).filter((pin) => pin && pin.missing);
}

function pendingWork() {
  const asks = list(state.policies).filter((row) => row && row.seen === true && row.policy === "ask" &&
    deviceStillAsks(row.service_type));
  const capabilities = list(state.capabilities);
  const hosts = capabilities.filter((capability) => capability && capability.manual &&
    (capability.manual.host_binding === "needs_confirmation" ||
      list(capability.endpoints).some((endpoint) => endpoint && endpoint.follow && endpoint.follow.state === "ambiguous")));
  const icons = capabilities.filter((capability) => capability && capability.icon_pending);
  const missing = missingPins();
  const fresh = list(candidates).filter((item) => item && item.status === "new");
  const groups = candidateGroups(fresh);
  const total = asks.length + hosts.length + icons.length + missing.length + groups.length;
  return { asks, hosts, icons, missing, fresh, groups, total };
}

function inboxCounts(work) {
  return { hosts: work.groups.length, protocols: work.asks.length,
    other: work.hosts.length + work.icons.length + work.missing.length };
}

function markProtocolAlert() {
  const button = $("protocol-open");
  const badge = $("protocol-alert");
  if (!button || !badge) return;
  const work = pendingWork();
  const counts = inboxCounts(work);
  button.hidden = work.total === 0;
  badge.textContent = work.total > 99 ? "99+" : String(work.total);
  badge.hidden = work.total === 0;
  const parts = INBOX_TABS.filter((tab) => counts[tab]).map((tab) => `${text(`inbox.tab.${tab}`)} ${counts[tab]}`);
  const label = parts.length ? `${text("inbox.title")} · ${parts.join(" · ")}` : text("inbox.title");
  button.setAttribute("aria-label", label);
  button.dataset.tip = label;
}

// The browse sections call this after every render.
function paintInboxBadge() {
  markProtocolAlert();
  if (!protocolsOpen) return;
  $("protocols").hidden = false;
  paintInbox();
}

// Opening, tabs, closing.

function openInbox(tab, serviceType) {
  if (!protocolsOpen) {
    protocolsOpen = true;
    if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
    if (typeof closeUpdate === "function") closeUpdate();
    if (typeof closeTips === "function") closeTips();
    layerOpened("protocols", closeProtocols);
  }
  protocolFocus = serviceType || null;
  $("protocol-open").setAttribute("aria-expanded", "true");
  let chosen = tab;
  if (!chosen) {
    const counts = inboxCounts(pendingWork());
    chosen = counts[inboxTab] ? inboxTab : INBOX_TABS.find((name) => counts[name]) || inboxTab;
  }
  showInboxTab(chosen);
  if (typeof renderBrowse === "function") renderBrowse();
  else paintInboxBadge();
  if (serviceType) $("protocols").focus();
  else if (inboxTab === "protocols") $("protocol-filter").focus();
  else $(`inbox-tab-${inboxTab}`).focus();
}

function openProtocols(serviceType) {
  openInbox("protocols", serviceType);
}

function showInboxTab(name) {
  inboxTab = INBOX_TABS.includes(name) ? name : "hosts";
  storageSet("karvo.inbox", inboxTab);
  for (const tab of INBOX_TABS) {
    const button = $(`inbox-tab-${tab}`);
    button.setAttribute("aria-selected", tab === inboxTab ? "true" : "false");
    button.tabIndex = tab === inboxTab ? 0 : -1;
    $(`inbox-${tab}`).hidden = tab !== inboxTab;
  }
  paintInbox();
}

function closeProtocols() {
  protocolsOpen = false;
  protocolFocus = null;
  protocolQuery = "";
  $("protocol-filter").value = "";
  $("protocol-clear").hidden = true;
  protocolGroups = new Set(["ask"]);
  protocolGroupsBeforeFilter = null;
  $("protocol-open").setAttribute("aria-expanded", "false");
  $("protocols").hidden = true;
  layerClosed("protocols");
}

function tabCount(button) {
  let count = button.querySelector(".tab-count");
  if (!count) {
    count = el("span", { className: "tab-count" });
    button.append(count);
  }
  return count;
}

function paintInbox() {
  if (!protocolsOpen) return;
  const work = pendingWork();
  const counts = inboxCounts(work);
  for (const tab of INBOX_TABS) tabCount($(`inbox-tab-${tab}`)).textContent = counts[tab] ? String(counts[tab]) : "";
  const focused = document.activeElement;
  const typing = (id, selector) => focused instanceof Element && $(id).contains(focused) && focused.matches(selector);
  if (inboxTab === "hosts") {
    if (typing("inbox-host-list", ".device-rename, .device-group")) return;
    const groups = work.groups.map((group) => candidateGroup(group.key, group.items, "inbox"));
    $("inbox-host-list").replaceChildren(...(groups.length ? groups :
      [el("p", { className: "muted", text: text("inbox.hosts.none") })]));
  } else if (inboxTab === "protocols") {
    if (typing("protocol-list", "input, textarea")) return;
    renderProtocols();
  } else {
    const items = otherWorkItems(work);
    $("inbox-other-list").replaceChildren(el("ul", { className: "queue-list" }, items.length ? items :
      [el("li", { className: "muted", text: text("inbox.other.none") })]));
  }
}

// The needs-attention queue of the ledger.

function queueItem(title, detail, actions, art) {
  const body = el("div", { className: "queue-text" }, [el("span", { text: title }),
    detail ? el("span", { className: "muted", text: detail }) : null]);
  const buttons = actions.map(([label, run]) => {
    const button = el("button", { type: "button", text: label });
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      run(button);
    });
    return button;
  });
  return el("li", { className: "queue-item" }, [art || null, body, ...buttons]);
}

function otherWorkItems(work) {
  const items = [];
  for (const capability of work.hosts) {
    items.push(queueItem(fill(text("queue.host"), { name: capability.name || "" }), "", [[text("entry.edit"), () => {
      if (protocolsOpen) closeProtocols();
      if (typeof openEntry === "function") openEntry(capability.id);
    }]]));
  }
  for (const capability of work.icons) {
    items.push(queueItem(fill(text("queue.icon"), { name: capability.name || "" }), "", [[text("icon.confirm"), () => {
      if (typeof assignIcon === "function") assignIcon(capability.id, capability.icon_pending);
    }]], artwork(capability.icon_pending, capability.kind)));
  }
  for (const pin of work.missing) {
    items.push(queueItem(fill(text("queue.missing"), { name: pin.last_name || pin.name || "" }), "",
      [[text("launchpad.unpin"), () => {
        if (typeof pinboard === "undefined" || typeof removePin !== "function") return;
        const index = list(pinboard.pins).findIndex((other) => other && other.capability_id === pin.capability_id);
        if (index >= 0) removePin(index);
      }]]));
  }
  return items;
}

function ledgerQueue() {
  const work = pendingWork();
  const items = [];
  if (work.asks.length) {
    const titles = work.asks.slice(0, 4).map((row) => protocolTitle(row)).join("、") + (work.asks.length > 4 ? "…" : "");
    items.push(queueItem(fill(text("queue.policy"), { count: work.asks.length }), titles,
      [[text("queue.decide"), () => openInbox("protocols", null)]]));
  }
  items.push(...otherWorkItems(work));
  const count = items.length + work.groups.length;
  const section = el("section", { className: "ledger-queue" }, [
    el("h3", {}, [el("span", { text: text("queue.title") }), " ",
      el("span", { className: "fold-count", text: count ? String(count) : "" })]),
  ]);
  if (!count) {
    section.classList.add("calm");
    section.append(el("p", { className: "muted", text: text("queue.none") }));
    return section;
  }
  section.append(el("ul", { className: "queue-list" }, items));
  if (work.groups.length) section.append(candidateSection());
  return section;
}

// Candidate groups and rows.

function candidateGroups(fresh) {
  const groups = new Map();
  for (const item of list(fresh)) {
    const key = item.host_mac || item.address;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(item);
  }
  return [...groups].map(([key, items]) => ({ key, items: items.slice().sort((a, b) =>
    (Number(a.port) || 0) - (Number(b.port) || 0) || compareNames(a.scheme || "", b.scheme || "")) }));
}

function candidateSection() {
  const section = el("div", { className: "candidates" });
  const fresh = list(candidates).filter((item) => item && item.status === "new");
  if (!fresh.length) return section;
  const groups = candidateGroups(fresh);
  const open = candidatesUnfolded !== null ? candidatesUnfolded : groups.length <= 3;
  const fold = el("button", { type: "button", className: "fold", "aria-expanded": open ? "true" : "false",
    text: fill(text("candidates.section"), { count: fresh.length }) });
  fold.addEventListener("click", (event) => {
    event.stopPropagation();
    candidatesUnfolded = !open;
    repaintLedger();
  });
  section.append(fold);
  if (open) for (const group of groups) section.append(candidateGroup(group.key, group.items, "candidates"));
  return section;
}

function candidateAliasKey(item) {
  const host = item.host_mac ? `mac:${String(item.host_mac).toLowerCase()}` : `ip:${item.address}`;
  const port = Number(item.port) || 0;
  return `${host}|${String(item.scheme || "").toLowerCase()}${port ? `:${port}` : ""}`;
}

function candidateGroupName(first) {
  const own = userDeviceName(first.host_mac ? [first.host_mac] : [], first.address ? [first.address] : []);
  if (own) return own;
  if (first.host_name && !PLACEHOLDER_NAME.test(first.host_name)) return first.host_name;
  if (first.host_name || first.host_mac) return text("device.unnamed");
  return first.address || "";
}

function renamingSlot() {
  return typeof renamingDevice === "undefined" ? null : renamingDevice;
}

function repaintCandidates() {
  paintCandidates();
}

function candidateGroup(key, items, where) {
  const first = items[0];
  const name = candidateGroupName(first);
  const slot = `${where}:${key}`;
  const nameKey = first.host_mac ? `mac:${first.host_mac}` : `ip:${first.address}`;
  const head = el("div", { className: "candidate-head" });
  if (renamingSlot() === slot && typeof renameField === "function") {
    head.append(renameField(nameKey, userDeviceName(first.host_mac ? [first.host_mac] : [], [first.address]), repaintCandidates));
  } else {
    head.append(el("span", { className: "candidate-name", text: name }));
    if (typeof aliasButton === "function") head.append(aliasButton(slot, repaintCandidates));
  }
  if (typeof groupPicker === "function") {
    const groups = state.device_groups && typeof state.device_groups === "object" ? state.device_groups : {};
    head.append(groupPicker(nameKey, typeof groups[nameKey] === "string" ? groups[nameKey] : "", ""));
  }
  const facts = el("div", { className: "candidate-facts" }, [
    el("span", { className: "fact", "data-tip": fill(text("candidates.port.total"), { count: items.length }) },
      [icon("plug"), String(items.length)]),
  ]);
  if (name !== first.address) {
    facts.append(el("span", { className: "fact", "data-tip": text("candidates.address") }, [icon("map-pin"), first.address || ""]));
  }
  const tools = el("div", { className: "candidate-tools" });
  const pages = items.filter((item) => item.scheme === "http" || item.scheme === "https");
  if (pages.length > 1) tools.append(iconButton("compare", text("candidates.compare"), (button) => compareCandidates(key, pages, button)));
  if (items.length > 1) tools.append(iconButton("ignore-all", text("candidates.dismiss_all"), (button) => dismissCandidates(items, button)));
  const ids = new Set(items.map((item) => item.id));
  const pairs = list(candidateSimilar).filter((pair) => pair && pair.same === true && ids.has(pair.a) && ids.has(pair.b));
  const order = items.map((item) => item.id);
  const rows = el("ul", { className: "candidate-rows" }, items.map((item) => candidateRow(item, items, pairs, order)));
  const group = el("div", { className: "candidate-group", "data-key": key }, [head, facts, tools, rows]);
  if (candidateCompared.has(key)) {
    const note = candidateCompared.get(key) || (pairs.length ? "" : text("candidates.distinct"));
    if (note) group.append(el("p", { className: "muted candidate-verdict", text: note }));
  }
  return group;
}

function candidateRow(item, items, pairs, order) {
  const row = el("li", { className: "candidate-row", "data-id": item.id });
  const scheme = el("span", { className: "scheme dim" }, [schemeIcon(item.scheme)]);
  const url = String(item.url || "");
  const link = el("a", { className: "candidate-url", href: url, "data-tip": fill(text("candidates.open"), { url }) },
    [String(item.port ?? ""), icon("external")]);
  if (/^https?:/i.test(url)) {
    link.target = "_blank";
    link.rel = "noopener noreferrer";
  }
  row.append(scheme, link);
  const aliasKey = candidateAliasKey(item);
  const names = state.capability_names && typeof state.capability_names === "object" ? state.capability_names : {};
  const own = typeof names[aliasKey] === "string" ? names[aliasKey] : "";
  const description = [item.title, item.server].filter((part) => typeof part === "string" && part).join(" · ");
  const slot = `cand:${item.id}`;
  if (renamingSlot() === slot && typeof renameField === "function") {
    row.append(renameField(aliasKey, own, repaintCandidates, {
      label: text("capability.rename"),
      placeholder: description || text("device.rename.placeholder2"),
      save: typeof saveCapabilityName === "function" ? saveCapabilityName : undefined,
    }));
  } else {
    row.append(el("span", { className: own ? "candidate-desc" : "candidate-desc muted", "data-tip": description || null,
      text: own || description }));
    if (typeof aliasButton === "function") row.append(aliasButton(slot, repaintCandidates, text("capability.rename")));
  }
  row.append(el("span", { className: "row-tools" }, [
    iconButton("plus", text("candidates.accept"), (button) => decideCandidate(item.id, "accept", button)),
    iconButton("ignore", text("candidates.dismiss"), (button) => decideCandidate(item.id, "dismiss", button)),
  ]));
  const mine = order.indexOf(item.id);
  for (const pair of pairs) {
    if (pair.a !== item.id && pair.b !== item.id) continue;
    const partnerId = pair.a === item.id ? pair.b : pair.a;
    if (order.indexOf(partnerId) >= mine) continue;
    const partner = items.find((other) => other.id === partnerId);
    const port = `${String(partner.scheme || "").toUpperCase()} ${partner.port}`;
    const reasons = list(pair.reasons).map((reason) => text(`candidates.reason.${reason}`)).join("、");
    row.append(el("div", { className: "candidate-similar",
      "data-tip": fill(text("candidates.similar"), { url: port, score: pair.score, reasons }) },
    [icon("info"), fill(text("candidates.similar.short"), { port })]));
  }
  return row;
}

// Candidate actions.

async function answerJson(answer) {
  try {
    return await answer.json();
  } catch {
    return null;
  }
}

async function compareCandidates(key, items, button) {
  button.disabled = true;
  const ids = items.map((item) => item.id);
  let answer;
  try {
    answer = await send("/api/candidates/compare", { method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ ids }) });
  } catch {
    answer = null;
  }
  if (!answer || !answer.ok) {
    button.disabled = false;
    toast(answer ? await failureMessage(answer) : text("entry.failed"));
    return;
  }
  const body = (await answerJson(answer)) || {};
  const compared = new Set(ids);
  candidateSimilar = list(candidateSimilar).filter((pair) => !(compared.has(pair.a) && compared.has(pair.b)))
    .concat(list(body.pairs));
  const urls = list(body.failed).map((failure) => {
    const item = list(candidates).find((other) => other.id === failure.id);
    return item && item.url ? item.url : String(failure.id);
  });
  candidateCompared.set(key, urls.length ? fill(text("candidates.unreachable"), { urls: urls.join("、") }) : "");
  paintCandidates();
}

async function postCandidate(id, action) {
  try {
    return await send(`/api/candidates/${encodeURIComponent(id)}/${action}`, { method: "POST" });
  } catch {
    return null;
  }
}

async function decideCandidate(id, action, button) {
  button.disabled = true;
  const answer = await postCandidate(id, action);
  if (!answer || !answer.ok) {
    button.disabled = false;
    toast(answer ? await failureMessage(answer) : text("entry.failed"));
    return;
  }
  loadCandidates();
  load();
  if (action === "dismiss") undoDismiss([id]);
}

async function dismissCandidates(items, button) {
  button.disabled = true;
  const done = [];
  for (const item of items) {
    const answer = await postCandidate(item.id, "dismiss");
    if (!answer || !answer.ok) break;
    done.push(item.id);
  }
  loadCandidates();
  load();
  undoDismiss(done);
}

function undoDismiss(ids) {
  if (!ids.length) return;
  toast(fill(text("candidates.dismissed"), { count: ids.length }), async () => {
    for (const id of ids) await postCandidate(id, "restore");
    loadCandidates();
  });
}

// Service types and their policies.

function protocolTitle(row) {
  const type = String((row && row.service_type) || "");
  const known = SERVICE_TITLES[type.toLowerCase()];
  if (known) return known;
  const upnp = /:(?:service|device):([^:]+):/i.exec(type);
  if (upnp) return upnp[1];
  return text("protocol.unknown");
}

function routableHost(hosts) {
  return hosts.find((host) => /^\d{1,3}(\.\d{1,3}){3}$/.test(host)) ||
    hosts.find((host) => !host.toLowerCase().startsWith("fe80:")) || "";
}

function overrideFor(entityId, serviceType) {
  const found = list(state.overrides).find((row) => row && row.entity_id === entityId && row.service_type === serviceType);
  return found ? found.policy : null;
}

function foundDevices(serviceType) {
  const found = [];
  for (const capability of list(state.capabilities)) {
    if (!capability || capability.presence === "absent") continue;
    const endpoints = list(capability.endpoints).filter((endpoint) => endpoint && endpoint.service_type === serviceType);
    if (!endpoints.length) continue;
    const entity = entityById(capability.entity_id);
    const name = (entity ? deviceName(capability.entity_id, entity.display_name) : "") || capability.name || "";
    if (!name) continue;
    const withPort = endpoints.find((endpoint) => typeof endpoint.port === "number");
    const withPolicy = endpoints.find((endpoint) => endpoint.policy);
    found.push({ entityId: capability.entity_id, name,
      hosts: endpoints.map((endpoint) => endpoint.host).filter((host) => typeof host === "string" && host),
      port: withPort ? withPort.port : 0, policy: withPolicy ? withPolicy.policy : "ask",
      override: overrideFor(capability.entity_id, serviceType) });
  }
  for (const entity of list(state.entities)) {
    if (!entity || !list(entity.background).some((row) => row && row.service_type === serviceType)) continue;
    const name = deviceName(entity.id, entity.display_name);
    if (!name) continue;
    found.push({ entityId: entity.id, name, hosts: locatorIps(entity), port: 0, policy: "deny",
      override: overrideFor(entity.id, serviceType) });
  }
  const groups = new Map();
  for (const item of found) {
    const key = `${routableHost(item.hosts)}|${item.port}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(item);
  }
  const devices = [...groups.values()].map((items) => {
    const named = items.find((item) => !UUID_LIKE.test(item.name)) || items[0];
    const hosts = [...new Set(items.flatMap((item) => item.hosts))];
    const policies = new Set(items.map((item) => item.policy));
    const override = items.find((item) => item.override);
    return { ids: [...new Set(items.map((item) => item.entityId))], name: named.name, hosts, port: items[0].port,
      policy: policies.size === 1 ? items[0].policy : "ask", override: override ? override.override : null };
  });
  const counts = new Map();
  for (const device of devices) counts.set(device.name, (counts.get(device.name) || 0) + 1);
  for (const device of devices) {
    if (counts.get(device.name) < 2) continue;
    const extra = [device.port ? `:${device.port}` : "", routableHost(device.hosts)].filter(Boolean);
    device.name = [device.name, ...extra].join(" · ");
  }
  return devices.sort((a, b) => compareNames(a.name, b.name));
}

function deviceStillAsks(serviceType) {
  const devices = foundDevices(serviceType);
  return !devices.length || devices.some((device) => device.policy === "ask");
}

function policySwitch(current, scope, save) {
  const box = el("span", { className: "policy-switch" });
  const decided = current === "allow" || current === "deny";
  if (decided) {
    const label = text(`policy.choice.${current}`);
    box.append(el("span", { className: "policy-state", "data-tip": label, "aria-label": label, role: "img" },
      [icon(current === "allow" ? "check" : "ignore")]));
  }
  const toggle = el("span", { className: `policy-toggle ${current === "allow" ? "on" : current === "deny" ? "off" : "undecided"}` });
  for (const half of ["deny", "allow"]) {
    const target = decided ? (current === "allow" ? "deny" : "allow") : half;
    const label = text(`policy.choice.${target}.${scope}`);
    const button = el("button", { type: "button", className: `half ${half}`, "data-tip": label, "aria-label": label,
      "aria-pressed": current === half ? "true" : "false" });
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      save(target);
    });
    toggle.append(button);
  }
  toggle.append(el("span", { className: "knob", "aria-hidden": "true" }));
  box.append(toggle);
  return box;
}

function resetButton(iconName, key, save) {
  const label = `${text(key)}：${text(`${key}.hint`)}`;
  return iconButton(iconName, label, () => save());
}

function typeActions(row) {
  const actions = el("span", { className: "type-actions" },
    [policySwitch(row.policy, "type", (policy) => savePolicy(row.service_type, policy, null))]);
  if (row.policy !== "ask" && row.decided) {
    actions.append(resetButton("undo", "policy.reset.type", () => savePolicy(row.service_type, "ask", null)));
  }
  return actions;
}

function protocolRow(row, devices, title) {
  const classes = ["protocol"];
  if (!devices.length) classes.push("unseen");
  if (protocolFocus && row.service_type === protocolFocus) classes.push("focus");
  const head = el("div", { className: "protocol-head" }, [el("span", { className: "protocol-title", text: title })]);
  if (row.service_type && title.toLowerCase() !== String(row.service_type).toLowerCase()) {
    head.append(el("span", { className: "raw", text: row.service_type }));
  }
  head.append(typeActions(row));
  const item = el("li", { className: classes.join(" "), "data-type": row.service_type }, [head]);
  if (!devices.length) {
    item.append(el("p", { className: "muted", text: text("policy.no-device") }));
    return item;
  }
  for (const device of devices) {
    const line = el("div", { className: "protocol-device" }, [el("span", { text: device.name }),
      policySwitch(device.policy, "device", (policy) => savePolicy(row.service_type, policy, device.ids))]);
    if (device.override) {
      line.append(resetButton("link", "policy.reset.device", () => savePolicy(row.service_type, "ask", device.ids)));
    }
    item.append(line);
  }
  return item;
}

function renderProtocols() {
  const filter = protocolQuery.trim().toLowerCase();
  const grouped = { ask: [], allow: [], deny: [] };
  for (const row of list(state.policies)) {
    if (!row || row.seen !== true) continue;
    const devices = foundDevices(row.service_type);
    const title = protocolTitle(row);
    const hay = [title, row.service_type, ...devices.map((device) => device.name)].join(" ").toLowerCase();
    if (filter && !hay.includes(filter)) continue;
    const group = row.policy === "allow" || row.policy === "deny" ? row.policy : "ask";
    grouped[group].push({ row, devices, title });
  }
  const sections = [];
  for (const group of POLICY_GROUPS) {
    const rows = grouped[group].sort((a, b) => compareNames(a.title, b.title));
    if (!rows.length) continue;
    const open = protocolGroups.has(group);
    const toggle = el("button", { type: "button", className: "group-toggle", "aria-expanded": open ? "true" : "false" },
      [el("span", { text: text(`policy.group.${group}`) }), " ", el("span", { className: "fold-count", text: String(rows.length) })]);
    toggle.addEventListener("click", (event) => {
      event.stopPropagation();
      if (protocolGroups.has(group)) protocolGroups.delete(group);
      else protocolGroups.add(group);
      renderProtocols();
    });
    const section = el("li", { className: "protocol-group", "data-group": group }, [toggle]);
    if (open) section.append(el("ul", {}, rows.map(({ row, devices, title }) => protocolRow(row, devices, title))));
    sections.push(section);
  }
  const target = $("protocol-list");
  target.replaceChildren(...(sections.length ? sections : [el("li", { className: "muted", text: text("protocol.empty") })]));
  const focused = target.querySelector(".protocol.focus");
  if (focused && focused.scrollIntoView) focused.scrollIntoView({ block: "nearest" });
  markProtocolAlert();
}

async function savePolicy(serviceType, policy, entityId) {
  const ids = entityId === null || entityId === undefined ? [null] : [].concat(entityId);
  let body = null;
  for (const id of ids) {
    const payload = { service_type: serviceType, policy };
    if (id !== null) payload.entity_id = id;
    let answer;
    try {
      answer = await send("/api/policies", { method: "PUT", headers: { "content-type": "application/json" },
        body: JSON.stringify(payload) });
    } catch {
      return;
    }
    if (!answer.ok) return;
    body = await answerJson(answer);
  }
  if (body && typeof body === "object") {
    if (Array.isArray(body.policies)) state.policies = body.policies;
    if (Array.isArray(body.overrides)) state.overrides = body.overrides;
  }
  renderProtocols();
  load();
}

function setProtocolFilter(value) {
  const next = String(value || "").trim();
  const before = protocolQuery;
  protocolQuery = next;
  if (!before && next) {
    protocolGroupsBeforeFilter = new Set(protocolGroups);
    protocolGroups = new Set(POLICY_GROUPS);
  } else if (before && !next && protocolGroupsBeforeFilter) {
    protocolGroups = protocolGroupsBeforeFilter;
    protocolGroupsBeforeFilter = null;
  }
  $("protocol-clear").hidden = !next;
  renderProtocols();
}

// Wiring.

$("protocol-open").prepend(cornerIcon("inbox"));
$("protocol-open").addEventListener("click", () => {
  if (protocolsOpen) closeProtocols();
  else openInbox(null);
});
$("inbox-close").addEventListener("click", () => closeProtocols());
$("protocol-filter").addEventListener("input", (event) => setProtocolFilter(event.target.value));
$("protocol-clear").addEventListener("click", () => {
  $("protocol-filter").value = "";
  setProtocolFilter("");
  $("protocol-filter").focus();
});
for (const tab of INBOX_TABS) {
  const button = $(`inbox-tab-${tab}`);
  button.addEventListener("click", () => showInboxTab(tab));
  button.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    const step = event.key === "ArrowLeft" ? -1 : 1;
    const next = INBOX_TABS[(INBOX_TABS.indexOf(tab) + step + INBOX_TABS.length) % INBOX_TABS.length];
    showInboxTab(next);
    $(`inbox-tab-${next}`).focus();
  });
}
if ($("settings-protocols")) $("settings-protocols").addEventListener("click", () => openProtocols(null));
