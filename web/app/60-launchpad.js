// The start page's pinned tiles, loose or in named sections. The page edits a local copy at once
// and sends the whole list, one save after another, each with the revision of the latest answer.

const PINS_PATH = "/api/projections/start-page/pins";
const PIN_LIMIT = 64;
const SECTION_LIMIT = 12;
const SECTION_NAME_LIMIT = 24;

var pinboard = { revision: 0, pins: [] };
let pinRequest = 0;
let pinQueue = Promise.resolve();
let pinsSaving = 0;
let dragFrom = null;
let carry = null;
let draftSections = [];
let renamingSection = null;
let launchpadRendering = false;

function pinList() {
  return list(pinboard.pins);
}

function pinSection(pin) {
  return pin && typeof pin.section === "string" ? pin.section : "";
}

function pinsRevision() {
  return pinboard.revision;
}

function pinned(capabilityId) {
  return pinList().some((pin) => pin.capability_id === capabilityId);
}

function pinnedCapability(capabilityId) {
  return pinned(capabilityId);
}

function capabilityIcon(capabilityId) {
  if (isBookmark(capabilityId)) {
    const mark = bookmarkById(capabilityId);
    return mark && mark.icon ? mark.icon : null;
  }
  const capability = capabilityById(capabilityId);
  return capability && capability.icon ? capability.icon : null;
}

function takeBoard(body) {
  if (!body || typeof body !== "object") return;
  pinboard = { revision: typeof body.revision === "number" ? body.revision : pinboard.revision, pins: list(body.pins) };
}

async function loadPins() {
  // Pending saves bring the board themselves.
  if (pinsSaving > 0) return;
  const mine = ++pinRequest;
  let body;
  try {
    const answer = await fetch(PINS_PATH);
    if (!answer.ok) return;
    body = await answer.json();
  } catch {
    return;
  }
  if (mine !== pinRequest || !body || typeof body !== "object") return;
  takeBoard(body);
  renderLaunchpad();
  if (typeof paintInboxBadge === "function") paintInboxBadge();
}

// Loose pins first, then each section in the order of its first pin.
function bySection(pins) {
  const loose = pins.filter((pin) => !pinSection(pin));
  const names = [];
  for (const pin of pins) {
    const name = pinSection(pin);
    if (name && !names.includes(name)) names.push(name);
  }
  return loose.concat(...names.map((name) => pins.filter((pin) => pinSection(pin) === name)));
}

function savePins(next) {
  const ordered = bySection(list(next));
  const body = ordered.map((pin) => ({ capability_id: pin.capability_id, scheme: pin.scheme || null,
    section: pinSection(pin) }));
  pinboard = { revision: pinboard.revision, pins: ordered };
  renderLaunchpad();
  const mine = ++pinRequest;
  pinsSaving += 1;
  const run = pinQueue.then(async () => {
    let failed = false;
    try {
      // The revision is read only now, so a save queued behind another carries that one's answer.
      const answer = await send(PINS_PATH, { method: "PUT", headers: { "content-type": "application/json" },
        body: JSON.stringify({ revision: pinboard.revision, pins: body }) });
      if (answer.ok) {
        const board = await answer.json();
        if (mine === pinRequest) {
          takeBoard(board);
          renderLaunchpad();
        } else if (board && typeof board.revision === "number") {
          pinboard.revision = board.revision;
        }
      } else {
        failed = true;
        toast(text(answer.status === 409 ? "launchpad.conflict" : "entry.failed"));
      }
    } catch {
      failed = true;
      toast(text("entry.failed"));
    }
    pinsSaving -= 1;
    if (failed) loadPins();
  });
  pinQueue = run;
  return run;
}

function pinDraft(capabilityId, scheme) {
  if (isBookmark(capabilityId)) {
    const mark = bookmarkById(capabilityId);
    return { capability_id: capabilityId, scheme: null, section: "", name: mark ? mark.name || "" : "",
      entity_name: mark ? mark.host || "" : "", kind: "bookmark", icon: mark ? mark.icon || null : null,
      url: mark ? mark.url : undefined, missing: false };
  }
  const capability = capabilityById(capabilityId);
  return { capability_id: capabilityId, scheme: scheme || null, section: "",
    name: capability && typeof capability.name === "string" ? capability.name : "",
    entity_name: capability ? capabilityDeviceName(capabilityId, "") || "" : "",
    kind: capability && capability.kind ? capability.kind : "unknown",
    icon: capability && capability.icon ? capability.icon : null, missing: false };
}

function unpinned(pin, before) {
  const name = pin.name || pin.last_name || "";
  toast(fill(text("launchpad.removed"), { name }), () => savePins(before));
}

function togglePin(capabilityId, scheme) {
  const before = pinList().slice();
  const index = before.findIndex((pin) => pin.capability_id === capabilityId);
  if (index >= 0) {
    const saved = savePins(before.filter((_, at) => at !== index));
    unpinned(before[index], before);
    return saved;
  }
  if (before.length >= PIN_LIMIT) {
    toast(text("launchpad.full"));
    return Promise.resolve();
  }
  return savePins(before.concat([pinDraft(capabilityId, scheme)]));
}

function removePin(index) {
  const before = pinList().slice();
  if (!before[index]) return Promise.resolve();
  const saved = savePins(before.filter((_, at) => at !== index));
  unpinned(before[index], before);
  return saved;
}

// Keyboard moves never take a tile out of its section.
function movePin(from, to) {
  const pins = pinList().slice();
  if (from === to || to < 0 || to >= pins.length || !pins[from]) return;
  if (pinSection(pins[from]) !== pinSection(pins[to])) return;
  const [pin] = pins.splice(from, 1);
  pins.splice(to, 0, pin);
  savePins(pins);
}

function placePin(capabilityId, scheme, section, index) {
  const pins = pinList().slice();
  const at = pins.findIndex((pin) => pin.capability_id === capabilityId);
  let pin;
  if (at >= 0) {
    const own = pins.filter((other) => pinSection(other) === section).indexOf(pins[at]);
    if (own >= 0 && own < index) index -= 1;
    pin = Object.assign({}, pins[at], { section });
    pins.splice(at, 1);
  } else {
    if (pins.length >= PIN_LIMIT) {
      toast(text("launchpad.full"));
      return Promise.resolve();
    }
    pin = Object.assign(pinDraft(capabilityId, scheme), { section });
  }
  const members = pins.filter((other) => pinSection(other) === section);
  let where;
  if (index < members.length) where = pins.indexOf(members[index]);
  else if (members.length) where = pins.indexOf(members[members.length - 1]) + 1;
  else where = section ? pins.length : 0;
  pins.splice(where, 0, pin);
  return savePins(pins);
}

function pinSections() {
  const names = [];
  for (const pin of pinList()) {
    const name = pinSection(pin);
    if (name && !names.includes(name)) names.push(name);
  }
  draftSections = draftSections.filter((name) => !names.includes(name));
  return names.concat(draftSections);
}

function sectionName(raw) {
  const trimmed = String(raw === undefined || raw === null ? "" : raw).trim();
  if ([...trimmed].length > SECTION_NAME_LIMIT) return null;
  if (/[\u0000-\u001f\u007f]/.test(trimmed)) return null;
  return trimmed;
}

function newSection() {
  const sections = pinSections();
  if (sections.length >= SECTION_LIMIT) {
    toast(text("launchpad.section.full"));
    return;
  }
  let n = sections.length + 1;
  let name = fill(text("launchpad.section.default"), { n });
  while (sections.includes(name)) {
    n += 1;
    name = fill(text("launchpad.section.default"), { n });
  }
  draftSections.push(name);
  renamingSection = name;
  renderLaunchpad();
}

function renameSection(from, raw) {
  renamingSection = null;
  const name = sectionName(raw);
  if (name === null || name === from) {
    renderLaunchpad();
    return;
  }
  if (name === "") {
    removeSection(from);
    return;
  }
  if (pinSections().includes(name)) {
    toast(fill(text("launchpad.section.taken"), { name }));
    renderLaunchpad();
    return;
  }
  draftSections = draftSections.map((draft) => (draft === from ? name : draft));
  const pins = pinList();
  if (pins.some((pin) => pinSection(pin) === from)) {
    savePins(pins.map((pin) => (pinSection(pin) === from ? Object.assign({}, pin, { section: name }) : pin)));
  } else {
    renderLaunchpad();
  }
}

function removeSection(name) {
  const before = pinList().slice();
  draftSections = draftSections.filter((draft) => draft !== name);
  if (!before.some((pin) => pinSection(pin) === name)) {
    renderLaunchpad();
    return;
  }
  savePins(before.map((pin) => (pinSection(pin) === name ? Object.assign({}, pin, { section: "" }) : pin)));
  toast(fill(text("launchpad.section.removed"), { name }), () => savePins(before));
}

// Dragging: tiles move, chips and menu lines of other views carry a capability in.

function zoneOf(event) {
  const target = event.target instanceof Element ? event.target : null;
  const zone = target ? target.closest(".pin-zone") : null;
  return zone && $("launchpad-list").contains(zone) ? zone : null;
}

function dropIndex(zone, event) {
  const tiles = [...zone.querySelectorAll(".tile")];
  for (let index = 0; index < tiles.length; index += 1) {
    const box = tiles[index].getBoundingClientRect();
    if (box.top > event.clientY) return index;
    if (event.clientY >= box.top && event.clientY <= box.bottom && event.clientX < box.left + box.width / 2) return index;
  }
  return tiles.length;
}

function clearDropMark() {
  for (const marked of document.querySelectorAll(".drop-before, .drop-after, .drop-end")) {
    marked.classList.remove("drop-before", "drop-after", "drop-end");
  }
}

function markDrop(zone, index) {
  clearDropMark();
  const tiles = zone.querySelectorAll(".tile");
  if (index < tiles.length) tiles[index].classList.add("drop-before");
  else if (tiles.length) tiles[tiles.length - 1].classList.add("drop-after");
  else zone.classList.add("drop-end");
}

function endDrag() {
  const carried = carry !== null;
  dragFrom = null;
  carry = null;
  clearDropMark();
  document.body.classList.remove("carrying");
  for (const tile of document.querySelectorAll(".tile.dragging")) tile.classList.remove("dragging");
  if (carried) renderLaunchpad();
}

function carriable(element, capabilityId, scheme) {
  if (!element || !capabilityId) return;
  element.setAttribute("draggable", "true");
  element.addEventListener("dragstart", (event) => {
    event.stopPropagation();
    const mine = { capability_id: capabilityId, scheme: scheme || null };
    carry = mine;
    dragFrom = null;
    event.dataTransfer.effectAllowed = "copyMove";
    event.dataTransfer.setData("text/plain", capabilityId);
    setTimeout(() => {
      if (carry !== mine) return;
      document.body.classList.add("carrying");
      renderLaunchpad();
    }, 0);
  });
  element.addEventListener("dragend", () => endDrag());
}

// A drag that begins on a tile's control area is no tile drag.
let pressedAt = null;
document.addEventListener("pointerdown", (event) => {
  pressedAt = event.target;
}, true);

function tileDragStart(event, tile, pin) {
  if (pressedAt instanceof Element && pressedAt.closest(".tile-control")) {
    event.preventDefault();
    return;
  }
  dragFrom = pin.capability_id;
  carry = null;
  event.dataTransfer.effectAllowed = "move";
  event.dataTransfer.setData("text/plain", pin.capability_id);
  tile.classList.add("dragging");
  const mine = dragFrom;
  setTimeout(() => {
    if (dragFrom === mine) document.body.classList.add("carrying");
  }, 0);
}

(function listenForDrops() {
  const box = $("launchpad-list");
  if (!box) return;
  box.addEventListener("dragover", (event) => {
    if (dragFrom === null && carry === null) return;
    const zone = zoneOf(event);
    if (!zone) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = carry ? "copy" : "move";
    markDrop(zone, dropIndex(zone, event));
  });
  box.addEventListener("dragleave", (event) => {
    if (!(event.relatedTarget instanceof Node) || !box.contains(event.relatedTarget)) clearDropMark();
  });
  box.addEventListener("drop", (event) => {
    if (dragFrom === null && carry === null) return;
    const zone = zoneOf(event);
    if (!zone) return;
    event.preventDefault();
    const index = dropIndex(zone, event);
    let id;
    let scheme;
    if (carry) {
      id = carry.capability_id;
      scheme = carry.scheme;
    } else {
      id = dragFrom;
      const pin = pinList().find((other) => other.capability_id === id);
      scheme = pin ? pin.scheme || null : null;
    }
    clearDropMark();
    placePin(id, scheme, zone.dataset.section || "", index);
  });
  const add = $("pin-add");
  if (add) {
    add.addEventListener("click", (event) => {
      event.stopPropagation();
      newSection();
    });
  }
})();

// Rendering.

function tileHost(pin, name) {
  if (pin.missing === true) return text("launchpad.missing");
  const host = typeof pin.entity_name === "string" ? pin.entity_name : "";
  if (!host || host === name || PLACEHOLDER_NAME.test(host)) return "";
  return host;
}

function pinTile(pin, index) {
  const missing = pin.missing === true;
  const name = pin.name || pin.last_name || "";
  const host = tileHost(pin, name);
  const tile = el("div", { className: missing ? "tile missing" : "tile", role: "listitem", draggable: "true",
    "data-capability": pin.capability_id });
  const open = el("button", { type: "button", className: "tile-open",
    "data-tip": [name, pin.url || host].filter((part) => part).join(" · "), "aria-disabled": missing ? "true" : null }, [
    el("span", { className: "tile-art" }, [artwork(pin.icon, pin.kind || "unknown")]),
    el("span", { className: "tile-name", text: name }),
    el("span", { className: "tile-host", text: host }),
  ]);
  open.addEventListener("click", (event) => {
    event.stopPropagation();
    if (missing) return;
    openCapability(pin.capability_id, pin.scheme || undefined);
  });
  open.addEventListener("keydown", (event) => {
    if (imeComposing(event)) return;
    if (event.altKey && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      event.preventDefault();
      movePin(index, index + (event.key === "ArrowLeft" ? -1 : 1));
    } else if (event.key === "Delete" && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      removePin(index);
    }
  });
  tile.append(open);
  if (typeof tileControl === "function") {
    const area = tileControl(pin.capability_id);
    tile.append(area);
    tile.classList.toggle("has-control", !area.hidden);
  }
  const label = text("launchpad.unpin");
  const remove = el("button", { type: "button", className: "tile-remove", "aria-label": label, "data-tip": label, text: "×" });
  remove.addEventListener("click", (event) => {
    event.stopPropagation();
    removePin(index);
  });
  tile.append(remove);
  tile.addEventListener("dragstart", (event) => tileDragStart(event, tile, pin));
  tile.addEventListener("dragend", () => endDrag());
  return tile;
}

function sectionHead(name, count, typed) {
  const head = el("div", { className: "pin-head" });
  if (renamingSection === name) {
    const label = text("launchpad.section.rename");
    const field = el("input", { type: "text", className: "pin-rename", "aria-label": label, autocomplete: "off" });
    field.value = typed === null ? name : typed;
    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      if (commit) renameSection(name, field.value);
      else {
        renamingSection = null;
        renderLaunchpad();
      }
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
    field.addEventListener("blur", () => {
      if (!launchpadRendering) finish(true);
    });
    field.addEventListener("click", (event) => event.stopPropagation());
    head.append(field);
    return head;
  }
  const rename = text("launchpad.section.rename");
  const nameButton = el("button", { type: "button", className: "pin-name", "data-tip": rename, text: name });
  nameButton.addEventListener("click", (event) => {
    event.stopPropagation();
    renamingSection = name;
    renderLaunchpad();
  });
  const removeLabel = text("launchpad.section.remove");
  const remove = el("button", { type: "button", className: "pin-drop", "data-tip": removeLabel,
    "aria-label": `${removeLabel} ${name}`, text: "×" });
  remove.addEventListener("click", (event) => {
    event.stopPropagation();
    removeSection(name);
  });
  head.append(nameButton, el("span", { className: "fold-count", text: count ? String(count) : "" }), remove);
  return head;
}

function pinZone(name, items, grouped, typed) {
  const pins = pinList();
  const zone = el("div", { className: "pin-zone", "data-section": name });
  if (name) zone.append(sectionHead(name, items.length, typed));
  const grid = el("div", { className: "tiles", role: "list", "aria-label": name || text("launchpad.title") });
  for (const pin of items) grid.append(pinTile(pin, pins.indexOf(pin)));
  zone.append(grid);
  if (!items.length) {
    zone.classList.add("empty-zone");
    if (!name && grouped) zone.classList.add("loose");
    let hint = "launchpad.section.empty";
    if (!name) hint = pins.length || carry ? "launchpad.drop" : "launchpad.first";
    zone.append(el("p", { className: "tiles-empty", text: text(hint) }));
  }
  return zone;
}

function renderLaunchpad() {
  if (!stateApplied || !localeApplied) return;
  const box = $("launchpad-list");
  const section = $("launchpad");
  if (!box || !section) return;
  const focused = document.activeElement;
  let focusId = null;
  let focusControl = null;
  if (focused && box.contains(focused)) {
    const tile = focused.closest(".tile");
    if (tile) {
      focusId = tile.dataset.capability;
      if (focused.closest(".tile-control")) focusControl = focused;
    }
  }
  const typing = box.querySelector(".pin-rename");
  const typed = typing && renamingSection !== null ? typing.value : null;
  section.hidden = false;
  const pins = pinList();
  const sections = pinSections();
  const zones = [pinZone("", pins.filter((pin) => !pinSection(pin)), sections.length > 0, null)];
  for (const name of sections) zones.push(pinZone(name, pins.filter((pin) => pinSection(pin) === name), true, typed));
  launchpadRendering = true;
  try {
    box.replaceChildren(...zones);
  } finally {
    launchpadRendering = false;
  }
  const add = $("pin-add");
  if (add) add.hidden = sections.length >= SECTION_LIMIT;
  const counter = section.querySelector(".section-head .fold-count");
  if (counter) counter.textContent = pins.length ? String(pins.length) : "";
  const rename = box.querySelector(".pin-rename");
  if (rename) {
    rename.focus();
    if (typed === null) rename.select();
  } else if (focusControl && focusControl.isConnected) {
    focusControl.focus({ preventScroll: true });
  } else if (focusId !== null) {
    const tile = [...box.querySelectorAll(".tile")].find((other) => other.dataset.capability === focusId);
    if (tile) tile.querySelector(".tile-open").focus();
  }
}

// The pin toggle of a search result.
function pinToggle(hit) {
  const on = pinned(hit.capability_id);
  const button = el("button", { type: "button", className: on ? "result-pin on" : "result-pin", "data-tip": "Alt+P",
    text: text(on ? "launchpad.unpin" : "launchpad.pin") });
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    togglePin(hit.capability_id, hit.scheme);
    if (typeof renderHits === "function") renderHits();
  });
  return button;
}
