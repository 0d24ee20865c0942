// Names, groups, labels and icons of devices and services, shared by every view.

const PLACEHOLDER_NAME = /^Device [0-9a-f:]+$/i;
const GENERIC_NAMES = ["application", "service", "media", "web", "http", "https"];
const DEVICE_GROUPS = ["storage", "development", "network", "home", "application", "external"];
const CAPABILITY_KINDS = ["administration", "file-access", "remote-shell", "remote-desktop", "media-access",
  "media-playback", "printing", "camera", "application", "unknown"];
const USUAL_PORTS = { http: 80, https: 443, smb: 445, ssh: 22, nfs: 2049, ftp: 21, afp: 548, sftp: 22,
  vnc: 5900, rdp: 3389, webdav: 80, webdavs: 443 };
const SCHEME_LABELS = { http: "HTTP", https: "HTTPS", smb: "SMB", cifs: "SMB", nfs: "NFS", ssh: "SSH",
  sftp: "SFTP", ftp: "FTP", vnc: "VNC", afp: "AFP", webdav: "WebDAV", webdavs: "WebDAV", rdp: "RDP",
  airplay: "AIRPLAY", raop: "RAOP", daap: "DAAP", hue: "HUE", rfb: "VNC" };
const SCHEME_ICONS = { http: "globe", https: "lock", smb: "folder-share", cifs: "folder-share",
  nfs: "folder-server", ssh: "terminal", sftp: "folder-lock", ftp: "folder-transfer", vnc: "display",
  rfb: "display", rdp: "display", webdav: "folder-globe", webdavs: "folder-lock", afp: "folder-apple",
  airplay: "airplay", raop: "speaker", daap: "note", hue: "bulb", "companion-link": "link" };

const list = (value) => (Array.isArray(value) ? value : []);

// Look-ups by id over a list of the state, built once per list: a load replaces the lists, no
// view changes one in place, so a view's pass over every device stays linear.
const listIndexes = new WeakMap();

function indexed(items, name, build) {
  let indexes = listIndexes.get(items);
  if (!indexes) {
    indexes = new Map();
    listIndexes.set(items, indexes);
  }
  if (!indexes.has(name)) indexes.set(name, build(items));
  return indexes.get(name);
}

const byId = (items) => new Map(items.filter((item) => item).reverse().map((item) => [item.id, item]));

function byEntity(capabilities) {
  const groups = new Map();
  for (const capability of capabilities) {
    if (!groups.has(capability.entity_id)) groups.set(capability.entity_id, []);
    groups.get(capability.entity_id).push(capability);
  }
  return groups;
}

function entityById(id) {
  return indexed(list(state.entities), "id", byId).get(id) || null;
}

function capabilityById(id) {
  return indexed(list(state.capabilities), "id", byId).get(id) || null;
}

function entityCapabilities(entityId) {
  return (indexed(list(state.capabilities), "entity", byEntity).get(entityId) || []).slice();
}

function entityNameKey(entity) {
  return entity && typeof entity.name_key === "string" ? entity.name_key : "";
}

function locatorIps(entity) {
  return list(entity && entity.locators).map((locator) => locator && locator.ip).filter(Boolean);
}

// The first key of the entity found in a map of device keys: MACs, name key, addresses.
function lookupByDevice(map, entity) {
  if (!map || typeof map !== "object" || !entity) return "";
  const keys = [...list(entity.macs).map((mac) => `mac:${mac}`), entityNameKey(entity),
    ...locatorIps(entity).map((ip) => `ip:${ip}`)];
  for (const key of keys) {
    if (key && typeof map[key] === "string" && map[key] !== "") return map[key];
  }
  return "";
}

function entityUserName(entity) {
  return lookupByDevice(state.device_names, entity);
}

function entityUserGroup(entity) {
  return lookupByDevice(state.device_groups, entity);
}

function userDeviceName(macs, addresses) {
  const names = state.device_names && typeof state.device_names === "object" ? state.device_names : {};
  for (const key of [...list(macs).map((mac) => `mac:${mac}`), ...list(addresses).map((ip) => `ip:${ip}`)]) {
    if (typeof names[key] === "string" && names[key] !== "") return names[key];
  }
  return "";
}

function tellingName(name) {
  return typeof name === "string" && name !== "" && !GENERIC_NAMES.includes(name.toLowerCase()) &&
    !PLACEHOLDER_NAME.test(name);
}

function deviceName(entityId, raw) {
  const entity = entityById(entityId);
  const own = entityUserName(entity);
  if (own) return own;
  const name = typeof raw === "string" ? raw : "";
  if (!PLACEHOLDER_NAME.test(name)) return name;
  const capabilities = entityCapabilities(entityId).filter((capability) => tellingName(capability.name));
  const pick = capabilities.find((capability) => capability.manual) ||
    capabilities.find((capability) => capability.kind === "administration") || capabilities[0];
  if (pick) return pick.name;
  const host = locatorIps(entity).find((ip) => !ip.includes(":")) ||
    entityCapabilities(entityId).flatMap((capability) => list(capability.endpoints))
      .map((endpoint) => endpoint && endpoint.host).find((h) => typeof h === "string" && h && !h.includes(":"));
  return host ? fill(text("device.unnamed.at"), { host }) : text("device.unnamed");
}

function capabilityAlias(capabilityId) {
  const capability = capabilityById(capabilityId);
  return capability && capability.alias && typeof capability.name === "string" ? capability.name : "";
}

function capabilityDeviceName(capabilityId, raw) {
  const capability = capabilityById(capabilityId);
  if (!capability) return raw;
  const entity = entityById(capability.entity_id);
  return deviceName(capability.entity_id, entity ? entity.display_name : raw);
}

function autoGroup(entity, capabilities) {
  if (entity && entity.kind === "site") return "external";
  const found = new Set(list(capabilities).map((capability) => capability.group));
  if (list(capabilities).some((capability) => capability.manual)) found.add("application");
  return ["storage", "development", "network", "home", "application"].find((group) => found.has(group)) || "";
}

function groupLabel(id) {
  return text(`group.${id}`);
}

function schemeLabel(scheme) {
  const key = String(scheme || "").toLowerCase();
  if (!key) return "";
  return SCHEME_LABELS[key] || key.toUpperCase();
}

function schemeCaption(row) {
  const name = schemeLabel(row.scheme) || text("protocol.unknown");
  if (!row.detail) return name;
  return row.detail.startsWith(":") ? `${name} ${row.detail}` : `${name} · ${row.detail}`;
}

function portOf(url) {
  if (!url) return null;
  try {
    const port = new URL(url).port;
    return port ? Number(port) : null;
  } catch {
    return null;
  }
}

function protocolDetail(name, entityName, scheme, port) {
  const entity = String(entityName || "");
  const host = entity.replace(/\.local$/i, "");
  const own = String(name || "");
  const addsNothing = own === "" || own === entity || own === host || entity.startsWith(own) || own.startsWith(host);
  if (!addsNothing) return own;
  if (port === null || port === undefined || port === USUAL_PORTS[String(scheme || "").toLowerCase()]) return "";
  return `:${port}`;
}

function capabilityDetail(capability, entityName, scheme, port) {
  if (capability.alias) return capability.name;
  return protocolDetail(capability.name, entityName, scheme, port);
}

function protocolRows(capabilities, entityName) {
  const rows = [];
  for (const capability of list(capabilities)) {
    const seen = new Set();
    for (const endpoint of list(capability.endpoints)) {
      if (!endpoint || !endpoint.scheme || seen.has(endpoint.scheme)) continue;
      seen.add(endpoint.scheme);
      rows.push({
        capabilityId: capability.id,
        scheme: endpoint.scheme,
        policy: endpoint.policy || "ask",
        serviceType: endpoint.service_type || endpoint.scheme,
        reachability: endpoint.reachability || "unknown",
        detail: capabilityDetail(capability, entityName, endpoint.scheme, portOf(endpoint.url)),
      });
    }
    if (seen.size === 0 && capability.scheme) {
      rows.push({ capabilityId: capability.id, scheme: capability.scheme,
        detail: capabilityDetail(capability, entityName, capability.scheme, null) });
    }
  }
  return rows.sort((a, b) => schemeLabel(a.scheme).localeCompare(schemeLabel(b.scheme)));
}

function serviceCaption(serviceType) {
  const type = String(serviceType || "");
  const titles = typeof SERVICE_TYPE_TITLES === "object" ? SERVICE_TYPE_TITLES : {};
  const title = titles[type.toLowerCase()];
  if (title) return title;
  const match = /^_([^.]+)\._(tcp|udp)$/i.exec(type);
  return match ? match[1].toUpperCase() : type;
}

// The inline icon set: outline drawings on a 24-unit square ("ignore" on 32).
const ICONS = {
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  ask: '<path d="M21 12A9 9 0 0 1 3 12A9 9 0 0 1 21 12zM9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01"/>',
  "presence-current": '<path d="M20 12A8 8 0 0 1 4 12A8 8 0 0 1 20 12z"/><path d="M15 12A3 3 0 0 1 9 12A3 3 0 0 1 15 12z" fill="currentColor"/>',
  "presence-stale": '<path d="M20 12A8 8 0 0 1 4 12A8 8 0 0 1 20 12zM12 7.5V12l3 2"/>',
  "presence-absent": '<circle cx="12" cy="12" r="8" stroke-dasharray="3 3"/>',
  ignore: '<path d="M5 24C11 24 14 8 27 8"/><path d="M18.5 19A2.5 2.5 0 0 1 13.5 19A2.5 2.5 0 0 1 18.5 19z" fill="currentColor"/>',
  undo: '<path d="M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3"/>',
  play: '<path d="M8 5l11 7-11 7z"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="1"/>',
  next: '<path d="M6 5l9 7-9 7zM18 5v14"/>',
  previous: '<path d="M18 5l-9 7 9 7zM6 5v14"/>',
  volume: '<path d="M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11"/>',
  mute: '<path d="M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6"/>',
  pause: '<path d="M8 5v14M16 5v14"/>',
  "renderer-playing": '<path d="M8 5l11 7-11 7z"/>',
  "renderer-paused": '<path d="M8 5v14M16 5v14"/>',
  "renderer-stopped": '<rect x="6" y="6" width="12" height="12" rx="1"/>',
  "renderer-transitioning": '<path d="M4 12h12M12 7l5 5-5 5M20 6v12"/>',
  "renderer-loading": '<path d="M12 3a9 9 0 1 0 9 9"/>',
  "renderer-offline": '<path d="M21 12A9 9 0 0 1 3 12A9 9 0 0 1 21 12zM5.5 5.5l13 13"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  cancel: '<path d="M6 6l12 12M18 6L6 18"/>',
  trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13"/>',
  external: '<path d="M14 4h6v6M20 4l-9 9M18 14v6H4V6h6"/>',
  info: '<path d="M21 12A9 9 0 0 1 3 12A9 9 0 0 1 21 12zM12 11v6M12 7.5h.01"/>',
  pencil: '<path d="M4 20l1-5L16 4l4 4L9 19z"/>',
  "ignore-all": '<path d="M4 8h16M4 12h16M4 16h10M16 15l4 4M20 15l-4 4"/>',
  compare: '<path d="M4 5h5a1 1 0 0 1 1 1v12a1 1 0 0 1 -1 1h-5a1 1 0 0 1 -1 -1v-12a1 1 0 0 1 1 -1zM15 5h5a1 1 0 0 1 1 1v12a1 1 0 0 1 -1 1h-5a1 1 0 0 1 -1 -1v-12a1 1 0 0 1 1 -1z"/>',
  plug: '<path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4"/>',
  "map-pin": '<path d="M12 21s-7-6.5-7-12a7 7 0 0 1 14 0c0 5.5-7 12-7 12zM14.5 9A2.5 2.5 0 0 1 9.5 9A2.5 2.5 0 0 1 14.5 9z"/>',
  pin: '<path d="M9 4h6l-1 6 3 3H7l3-3zM12 13v8"/>',
  globe: '<path d="M21 12A9 9 0 0 1 3 12A9 9 0 0 1 21 12zM3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"/>',
  lock: '<path d="M7 10h10a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h-10a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2zM8 10V7a4 4 0 0 1 8 0v3"/>',
  folder: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  "folder-share": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM10.5 13A1.5 1.5 0 0 1 7.5 13A1.5 1.5 0 0 1 10.5 13zM16.5 11A1.5 1.5 0 0 1 13.5 11A1.5 1.5 0 0 1 16.5 11zM10.3 12.4l3.4-1"/>',
  "folder-apple": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM14.5 13.5A2.5 2.5 0 0 1 9.5 13.5A2.5 2.5 0 0 1 14.5 13.5zM12 11c0-1 .5-1.5 1.5-1.5"/>',
  "folder-server": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM8 12h8M8 15h8"/>',
  "folder-lock": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM10.5 12.5h3a1 1 0 0 1 1 1v2a1 1 0 0 1 -1 1h-3a1 1 0 0 1 -1 -1v-2a1 1 0 0 1 1 -1zM10.5 12.5v-1a1.5 1.5 0 0 1 3 0v1"/>',
  "folder-transfer": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM8 12h7l-2-2M16 15H9l2 2"/>',
  "folder-globe": '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM15 13.5A3 3 0 0 1 9 13.5A3 3 0 0 1 15 13.5zM9 13.5h6"/>',
  terminal: '<path d="M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-12a2 2 0 0 1 2 -2zM7 9l3 3-3 3M12 15h5"/>',
  display: '<path d="M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-8a2 2 0 0 1 2 -2zM12 16v4M8 20h8"/>',
  airplay: '<path d="M6 17H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h16a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1h-2M12 15l5 6H7z"/>',
  speaker: '<path d="M8 3h8a2 2 0 0 1 2 2v14a2 2 0 0 1 -2 2h-8a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2zM15 14A3 3 0 0 1 9 14A3 3 0 0 1 15 14zM12 7h.01"/>',
  note: '<path d="M9 18V6l10-2v12M9 18A2 2 0 0 1 5 18A2 2 0 0 1 9 18zM19 16A2 2 0 0 1 15 16A2 2 0 0 1 19 16z"/>',
  bulb: '<path d="M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9V16h7v-2.1A6 6 0 0 0 12 3z"/>',
  link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
  dot: '<circle cx="12" cy="12" r="3"/>',
};

function svgElement(viewBox, className) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", viewBox);
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("focusable", "false");
  if (className) svg.setAttribute("class", className);
  return svg;
}

// Each drawing, and each other constant piece of the page, is built once; every later use
// clones the built one.
const drawings = new Map();

function drawing(key, make) {
  let template = drawings.get(key);
  if (!template) {
    template = make();
    drawings.set(key, template);
  }
  return template.cloneNode(true);
}

function icon(name) {
  const known = Object.hasOwn(ICONS, name) ? name : "dot";
  return drawing(`icon:${known}`, () => {
    const svg = svgElement(known === "ignore" ? "0 0 32 32" : "0 0 24 24", "icon");
    for (const [attribute, value] of [["fill", "none"], ["stroke", "currentColor"], ["stroke-width", "1.75"],
      ["stroke-linecap", "round"], ["stroke-linejoin", "round"]]) svg.setAttribute(attribute, value);
    return svgMarkup(svg, ICONS[known]);
  });
}

function schemeIcon(scheme) {
  return icon(SCHEME_ICONS[String(scheme || "").toLowerCase()] || "dot");
}

function schemeMark(scheme, allowed) {
  const label = schemeLabel(scheme);
  if (!label) return null;
  // An image role, so that assistive technology reads the label where the mark stands.
  const mark = el("span", { className: allowed ? "scheme" : "scheme dim", "data-scheme": scheme,
    role: "img", "data-tip": label, "aria-label": label });
  mark.append(schemeIcon(scheme));
  return mark;
}

// The markup inside the svg element of each loaded kind icon.
var kindIcons = {};

function kindIcon(kind) {
  const markup = kindIcons[kind] !== undefined ? kindIcons[kind] : kindIcons.unknown;
  // Keyed by the markup itself: a kind drawn before its icon loaded gets the loaded one after.
  return drawing(`kind:${markup === undefined ? "" : markup}`, () => {
    const svg = svgElement("0 0 24 24", "kind");
    return markup === undefined ? svg : svgMarkup(svg, markup);
  });
}

async function preloadIcons() {
  await Promise.all(CAPABILITY_KINDS.map(async (kind) => {
    try {
      const answer = await fetch(`/icons/capability/${kind}.svg`);
      if (!answer.ok) return;
      const body = await answer.text();
      const start = body.indexOf(">", body.indexOf("<svg"));
      const end = body.lastIndexOf("</svg>");
      if (start < 0 || end < start) return;
      kindIcons[kind] = body.slice(start + 1, end);
    } catch {
      // The kind falls back on the "unknown" icon.
    }
  }));
}

function artwork(hash, kind) {
  if (hash) {
    return el("img", { className: "art", src: `/api/icons/${encodeURIComponent(hash)}`, alt: "", decoding: "async" });
  }
  return kindIcon(kind);
}

function reachDot(reachability) {
  const value = reachability || "unknown";
  const known = ["reachable", "degraded", "unreachable"].includes(value);
  return el("span", { className: `dot ${value}`, "data-reach": value,
    "data-tip": text(known ? `reach.${value}` : "reach.unknown") });
}

function presenceMark(presence) {
  const label = text(`presence.${presence}`);
  const mark = el("span", { className: "presence-mark", role: "img", "aria-label": label, "data-tip": label });
  mark.append(icon(`presence-${presence}`));
  return mark;
}

function serviceTag(serviceType, detail) {
  const tag = el("span", { className: "tag" });
  const match = /^_([^.]+)\._(tcp|udp)$/i.exec(String(serviceType || ""));
  if (match && SCHEME_ICONS[match[1].toLowerCase()]) {
    const mark = schemeMark(match[1].toLowerCase(), false);
    if (mark) tag.append(mark);
  }
  tag.append(serviceCaption(serviceType));
  if (detail) tag.append(el("span", { className: "tag-detail", text: detail }));
  return tag;
}

function iconButton(name, label, onClick) {
  const button = el("button", { type: "button", className: "icon-button", "data-tip": label, "aria-label": label });
  button.append(icon(name));
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    onClick(button);
  });
  return button;
}
