// Browse sections: recent launches and the devices with allowed services, by group.

let openEntity = null;

const BUCKETS = [["storage", "group.storage"], ["development", "group.development"], ["network", "group.network"],
  ["home", "group.home"], ["applications", "group.application"], ["external", "group.external"]];

function isPinned(capabilityId, scheme) {
  return typeof pinnedCapability === "function" ? pinnedCapability(capabilityId, scheme) : false;
}

function foldCount(section, count) {
  const counter = $(section) && $(section).querySelector(".fold-count");
  if (counter) counter.textContent = count ? String(count) : "";
}

function paintFolds() {
  for (const head of document.querySelectorAll(".fold-head")) {
    const folded = folds.has(head.dataset.fold);
    head.setAttribute("aria-expanded", folded ? "false" : "true");
    const section = head.closest(".foldable");
    if (section) section.classList.toggle("folded", folded);
  }
}

document.addEventListener("click", (event) => {
  const head = event.target instanceof Element ? event.target.closest(".fold-head") : null;
  if (!head || !FOLDABLE.includes(head.dataset.fold)) return;
  event.stopPropagation();
  if (folds.has(head.dataset.fold)) folds.delete(head.dataset.fold);
  else folds.add(head.dataset.fold);
  storageSet("karvo.fold", JSON.stringify([...folds]));
  paintFolds();
}, true);

function dragWith(element, capabilityId, scheme) {
  if (typeof carriable === "function" && capabilityId) carriable(element, capabilityId, scheme);
}

function chip(label, scheme, onClick, iconHash, capabilityId) {
  const button = el("button", { type: "button", className: "chip" });
  if (iconHash) button.append(artwork(iconHash, "unknown"));
  else {
    const mark = schemeMark(scheme, true);
    if (mark) button.append(mark);
  }
  button.append(el("span", { className: "chip-label", text: label }));
  dragWith(button, capabilityId, scheme);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    dismissSearch();
    onClick();
  });
  return button;
}

function bookmarkChip(mark) {
  const id = mark.capability_id || `bookmark:${mark.id}`;
  const button = chip(mark.name || mark.url || "", mark.scheme, () => openCapability(id, mark.scheme), mark.icon, id);
  button.dataset.tip = mark.url || "";
  return el("div", { className: "device" }, [button]);
}

function freshMark(fresh) {
  const types = fresh.map((row) => row.serviceType);
  const mark = el("span", { className: "fresh", role: "button", tabindex: "0", "aria-label": text("fresh"),
    "data-tip": `${text("fresh")}：${types.join("、")}`, text: text("fresh") });
  const open = (event) => {
    event.stopPropagation();
    event.preventDefault();
    if (typeof openProtocols === "function") openProtocols(fresh[0].serviceType);
  };
  mark.addEventListener("click", open);
  mark.addEventListener("keydown", (event) => {
    if (event.key === "Enter") open(event);
  });
  return mark;
}

function closeDeviceMenu() {
  if (openEntity === null) return;
  openEntity = null;
  renderBrowse();
}

function deviceMenu(entityId, items) {
  const menu = el("div", { className: "device-menu", role: "menu", hidden: openEntity !== entityId });
  for (const row of items) {
    const capability = capabilityById(row.capabilityId);
    const caption = schemeCaption(row);
    const open = el("button", { type: "button", className: "menu-open", "aria-label": caption }, [
      reachDot(row.reachability),
      capability && capability.icon ? artwork(capability.icon, "unknown") : schemeMark(row.scheme, true),
      el("span", { text: caption }),
    ]);
    dragWith(open, row.capabilityId, row.scheme);
    open.addEventListener("click", (event) => {
      event.stopPropagation();
      openEntity = null;
      renderBrowse();
      openCapability(row.capabilityId, row.scheme);
    });
    const pinned = isPinned(row.capabilityId, row.scheme);
    const label = text(pinned ? "launchpad.unpin" : "launchpad.pin");
    const pin = el("button", { type: "button", className: pinned ? "menu-pin on" : "menu-pin",
      "data-tip": label, "aria-label": label, "aria-pressed": pinned ? "true" : "false" }, [icon("pin")]);
    pin.addEventListener("click", (event) => {
      event.stopPropagation();
      if (typeof togglePin === "function") togglePin(row.capabilityId, row.scheme);
      renderBrowse();
    });
    menu.append(el("div", { className: "menu-row", role: "none" }, [open, pin]));
  }
  return menu;
}

function deviceChip(entity, capabilities, shownName) {
  const name = shownName || deviceName(entity.id, entity.display_name);
  const rows = protocolRows(capabilities, name);
  const allowed = rows.filter((row) => row.policy === "allow");
  const fresh = rows.filter((row) => row.policy === "ask");
  if (!allowed.length) return null;
  const menu = allowed.length > 1;
  const isOpen = menu && openEntity === entity.id;
  const button = el("button", { type: "button", className: "chip" });
  if (fresh.length) button.append(freshMark(fresh));
  const single = allowed.length === 1 ? capabilityById(allowed[0].capabilityId) : null;
  const picture = single && single.icon ? single.icon : entity.icon;
  if (picture) button.append(artwork(picture, "unknown"));
  else if (allowed.length === 1) {
    const mark = schemeMark(allowed[0].scheme, true);
    if (mark) button.append(mark);
  }
  button.append(el("span", { className: "chip-label", text: name }));
  if (menu) {
    button.setAttribute("aria-expanded", isOpen ? "true" : "false");
    button.append(el("span", { className: "caret", "aria-hidden": "true", text: "▾" }));
  }
  dragWith(button, allowed[0].capabilityId, allowed[0].scheme);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    if (!menu) {
      openEntity = null;
      dismissSearch();
      openCapability(allowed[0].capabilityId, allowed[0].scheme);
      renderBrowse();
      return;
    }
    openEntity = openEntity === entity.id ? null : entity.id;
    renderBrowse();
  });
  const wrapper = el("div", { className: isOpen ? "device open" : "device", "data-entity": entity.id }, [button]);
  // A closed menu is built when it opens: opening and closing re-render the sections.
  if (isOpen) wrapper.append(deviceMenu(entity.id, allowed));
  return wrapper;
}

function renderRecent() {
  const items = list(state.recent);
  $("recent").hidden = items.length === 0;
  const chips = [];
  for (const item of items) {
    if (item.policy !== "allow") continue;
    const mark = item.bookmark_id !== undefined && item.bookmark_id !== null ? bookmarkById(`bookmark:${item.bookmark_id}`) : null;
    const label = mark ? mark.name : capabilityAlias(item.capability_id) ||
      capabilityDeviceName(item.capability_id, "") || item.name || "";
    chips.push(chip(label, item.scheme, () => openCapability(item.capability_id, item.scheme), item.icon, item.capability_id));
  }
  $("recent-list").replaceChildren(...chips);
  foldCount("recent", chips.length);
}

function renderBrowse() {
  if (!stateApplied || !localeApplied) return;
  const held = list(state.capabilities).filter((capability) => capability.presence === "current" || capability.presence === "stale");
  const entities = list(state.entities);
  $("count").textContent = fill(text("count.summary"), { entities: entities.length, capabilities: list(state.capabilities).length });
  if (typeof renderLaunchpad === "function") renderLaunchpad();
  if (typeof renderLedger === "function") renderLedger();
  renderRecent();

  const services = new Map();
  for (const capability of held) {
    if (!services.has(capability.entity_id)) services.set(capability.entity_id, []);
    services.get(capability.entity_id).push(capability);
  }
  const folded = new Set();
  const groupNames = new Map();
  for (const group of list(state.colocations)) {
    if (!group || !Array.isArray(group.members)) continue;
    const members = group.members.includes(group.primary) ? group.members : [group.primary, ...group.members];
    for (const member of members) if (member !== group.primary) folded.add(member);
    const merged = [];
    const seen = new Set();
    for (const member of members) {
      for (const capability of services.get(member) || []) {
        if (seen.has(capability.id)) continue;
        seen.add(capability.id);
        merged.push(capability);
      }
    }
    if (merged.length) services.set(group.primary, merged);
    if (typeof group.name === "string" && group.name) groupNames.set(group.primary, group.name);
  }
  const devices = entities
    .filter((entity) => services.has(entity.id) && !folded.has(entity.id))
    .map((entity) => ({ entity, name: groupNames.get(entity.id) || deviceName(entity.id, entity.display_name) }))
    .sort((a, b) => compareNames(a.name, b.name));

  const buckets = new Map(BUCKETS.map(([key]) => [key, []]));
  let visible = 0;
  for (const { entity, name } of devices) {
    const capabilities = services.get(entity.id);
    if (!protocolRows(capabilities, name).some((row) => row.policy === "allow")) continue;
    const group = entityUserGroup(entity) || autoGroup(entity, capabilities);
    if (!group) continue;
    const bucket = buckets.get(group === "application" ? "applications" : group);
    if (!bucket) continue;
    const made = deviceChip(entity, capabilities, name);
    if (!made) continue;
    bucket.push(made);
    visible += 1;
  }
  const marks = list(state.bookmarks).slice().sort((a, b) => compareNames(a.name || "", b.name || ""));
  for (const mark of marks) {
    buckets.get("external").push(bookmarkChip(mark));
    visible += 1;
  }
  const sections = [];
  for (const [key, heading] of BUCKETS) {
    const chips = buckets.get(key);
    if (!chips.length) continue;
    sections.push(el("section", { className: "group", "data-group": key }, [
      el("h3", {}, [el("span", { "data-string": heading, text: text(heading) }), " ",
        el("span", { className: "fold-count", text: String(chips.length) })]),
      el("div", { className: "chips" }, chips),
    ]));
  }
  $("groups").replaceChildren(...sections);
  foldCount("available", visible);
  paintFolds();
  if (!protocolsOpen && $("protocols")) $("protocols").hidden = true;
  $("empty").hidden = visible !== 0;
  if (typeof paintInboxBadge === "function") paintInboxBadge();
  if (protocolsOpen && typeof renderProtocols === "function") renderProtocols();
}
