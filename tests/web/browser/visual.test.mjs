// How the page is drawn, as a person sees it: states that show in more than colour, elements
// that do not run together, rules that stay in their panel, fields that show their value and
// touch-sized targets. Every case runs on a desktop and a phone with touch, light and dark.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, eventStream, json, locale } from "../harness.mjs";

let server;
let browser;
let defaults;
let skins;
before(async () => {
  server = await startServer();
  browser = await launch();
  defaults = (await server.api("GET", "/api/candidates/settings")).json;
  skins = (await server.api("GET", "/api/projections/start-page/skins")).json;
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const DESKTOP = { width: 1440, height: 900 };
const PHONE = { width: 390, height: 844 };
// Each size in both modes; the languages alternate so that both are seen at both sizes.
const ENVS = [
  { name: "desktop-light", viewport: DESKTOP, colorScheme: "light", locale: "en" },
  { name: "desktop-dark", viewport: DESKTOP, colorScheme: "dark", locale: "zh" },
  { name: "phone-light", viewport: PHONE, touch: true, colorScheme: "light", locale: "zh" },
  { name: "phone-dark", viewport: PHONE, touch: true, colorScheme: "dark", locale: "en" },
];

// A busy world: devices in every presence with named services, one background type, a speaker
// under control, a printer not yet granted, a found entry, sites and bookmarks, service types in
// every policy and two hosts of candidates.
const SERVICES = [["http", 80, "_http._tcp"], ["https", 443, "_https._tcp"], ["ssh", 22, "_ssh._tcp"], ["smb", 445, "_smb._tcp"]];
const NAMES = ["Lab NAS", "Office printer", "Living room TV", "Kitchen speaker", "Router", "Garage camera", "Study PC", "Pi"];
const POLICIES = ["allow", "ask", "deny"];
const REACH = ["reachable", "unreachable", "degraded", "unknown"];

function world() {
  const entities = [];
  const capabilities = [];
  for (let i = 1; i <= 48; i += 1) {
    const mac = `aa:bb:cc:00:00:${i.toString(16).padStart(2, "0")}`;
    const ip = `10.0.0.${i}`;
    entities.push({ id: String(i), kind: "device", display_name: i % 9 === 0 ? `Device ${mac}` : `${NAMES[i % NAMES.length]} ${i}`,
      presence: i % 7 === 0 ? "absent" : i % 5 === 0 ? "stale" : "current", macs: [mac], locators: [{ ip }], aliases: [],
      name_key: `mac:${mac}`, background: i % 6 === 1 ? [{ service_type: "_hue._tcp", current: 1, total: 1 }] : [] });
    for (let k = 0; k <= i % 3; k += 1) {
      const [scheme, port, type] = SERVICES[(i + k) % SERVICES.length];
      capabilities.push({ id: String(1000 + i * 10 + k), entity_id: String(i), name: k ? `${scheme.toUpperCase()} on ${NAMES[i % NAMES.length]}` : `${NAMES[i % NAMES.length]} ${i}`,
        original_name: `${scheme} service`, alias: false, alias_key: `mac:${mac}|${scheme}:${port}`, kind: k ? "file-access" : "application",
        group: "storage", scheme, presence: "current",
        endpoints: [{ scheme, host: ip, port, url: `${scheme}://${ip}:${port}/`, policy: POLICIES[(i + k) % 3], service_type: type,
          reachability: REACH[(i + k) % 4] }] });
    }
  }
  const media = (id, port, name, kind, control) => ({ id, entity_id: "3", name, alias: false, alias_key: `mac:aa:bb:cc:00:00:03|http:${port}`,
    kind, group: "home", scheme: "http", presence: "current", control,
    endpoints: [{ scheme: "http", host: "10.0.0.3", port, url: `http://10.0.0.3:${port}/`, policy: "allow",
      service_type: "_http._tcp", reachability: "reachable" }] });
  capabilities.push(media("9400", 49152, "Speaker", "media-playback", { adapter: "upnp-av", controllable: true, granted: true }),
    media("9401", 631, "Printer", "printing", { adapter: "ipp", controllable: true, granted: false }));
  capabilities.find((capability) => capability.id === "1020").manual = { id: "m1", origin: "candidate", host_binding: "bound",
    observation_id: "5", url: "ssh://10.0.0.2:22/" };
  entities.push({ id: "90", kind: "site", display_name: "wiki.example", presence: "current", macs: [], locators: [] });
  capabilities.push({ id: "9500", entity_id: "90", name: "Wiki", alias: false, kind: "application", group: "application", scheme: "https",
    presence: "current", endpoints: [{ scheme: "https", host: "wiki.example", port: 443, url: "https://wiki.example/", policy: "allow",
      service_type: "_https._tcp", reachability: "reachable" }] });
  return { revision: 7, version: "1.4.0", entities, capabilities, colocations: [], recent: [], tips: [], update: null,
    device_names: {}, device_groups: {}, capability_names: {}, ambiguities: [],
    bookmarks: [{ id: "b1", capability_id: "bookmark:b1", name: "Router manual", original_name: "Router manual",
      url: "https://example.org/a/rather/long/path/to/the/manual.pdf", scheme: "https", host: "example.org", icon: null }],
    policies: [["_http._tcp", "ask"], ["_https._tcp", "allow"], ["_ssh._tcp", "ask"], ["_smb._tcp", "deny"], ["_hue._tcp", "deny"],
      ["_googlecast._tcp", "ask"]].map(([service_type, policy]) => ({ service_type, policy, seen: true, decided: policy !== "ask" })),
    overrides: [{ entity_id: "5", service_type: "_ssh._tcp", policy: "allow" }] };
}

function candidates() {
  const item = (id, mac, address, scheme, port, title) => ({ id, host_mac: mac, address, port, scheme, path: "/", title,
    server: "nginx", status: "new", url: `${scheme}://${address}:${port}/`, host_name: mac ? "nas-box" : null });
  return { candidates: [item(1, "AA:BB:CC:00:01:01", "10.0.1.5", "http", 8080, "Admin"), item(2, "AA:BB:CC:00:01:01", "10.0.1.5", "http", 5000, "Photos"),
    item(3, "AA:BB:CC:00:01:01", "10.0.1.5", "ssh", 22, null), item(4, null, "10.0.1.9", "https", 8443, "Console"),
    item(5, null, "10.0.1.9", "ftp", 21, null)], similar: [] };
}

const action = (id, placement, extra = {}) => Object.assign({ id, placement, enabled: true, pending: false, destructive: false,
  requires_confirmation: false }, extra);
const SPEAKER = { capability_id: "9400", adapter: "upnp-av", state_revision: "r1", status: "ready",
  readiness: { discovered: true, enriched: true, reachable: true, controllable: true, authorized: true, action_available: true },
  summary: { state: "playing", source: "Radio", mute: true },
  actions: [action("media.previous", "tile"), action("media.play", "tile"), action("media.pause", "tile"), action("media.next", "tile"),
    action("media.mute", "tile", { parameters: [{ name: "mute", type: "boolean", current: true }] }),
    action("media.set_volume", "detail", { parameters: [{ name: "volume", type: "integer", min: 0, max: 100, current: 30 }] }),
    action("media.select_source", "detail", { parameters: [{ name: "source", type: "choice", current: "a",
      options: [{ id: "a", label: "Radio" }, { id: "b", label: "TV" }] }] })] };

function sweepSettings() {
  const range = (cidr, extra = {}) => Object.assign({ cidr, iface: "eth0", size: 254, sweepable: true, routed: false, selected: true,
    estimate_secs: 0 }, extra);
  return Object.assign({}, defaults, { enabled: true,
    ranges: [range("192.168.1.0/24"), range("10.20.0.0/16", { iface: "wg0", size: 65534, selected: false })],
    suggestions: [{ cidr: "172.17.0.0/16", iface: "docker0" }],
    sweep: Object.assign({}, defaults.sweep, { enabled: true, at: "03:00" }) });
}

const hit = (id, name) => ({ capability_id: id, scheme: "http", name, entity_name: name, kind: "application", launchable: true });

async function openEnv(env) {
  return openPage(browser, server, {
    viewport: env.viewport,
    colorScheme: env.colorScheme,
    touch: env.touch,
    timezoneId: "UTC",
    async before(page, context) {
      const routes = {
        "/api/state": () => json(world()),
        "/api/events": () => eventStream([]),
        "/api/projections/start-page/events": () => eventStream([]),
        "/api/projections/start-page/locale": () => json(locale(env.locale)),
        "/api/projections/start-page/pins": () => json({ revision: 1, pins: [{ capability_id: "1010", scheme: "http", section: "",
          name: "Pi 1", entity_name: "", kind: "application", missing: false }] }),
        "/api/control/session": () => json({ authorized: true }),
        "/api/capabilities/9400/control": () => json(SPEAKER),
        "/api/candidates": () => json(candidates()),
        "/api/candidates/settings": () => json(sweepSettings()),
        // Never older than the page's world, so never searched again: an unpinned hit first.
        "/api/resolve*": () => json({ query: "nas", revision: Number.MAX_SAFE_INTEGER, hits: [
          hit("1080", "Lab NAS 8"), hit("1010", "Office printer 1")] }),
      };
      for (const [route, answer] of Object.entries(routes)) {
        await context.route(server.url + route, (r) => r.fulfill(answer()));
      }
    },
  });
}

async function ready(page) {
  await page.waitForFunction(() => state.revision === 7 && Object.keys(strings).length > 0 && pinList().length === 1 &&
    candidates.length === 5);
}

// Fresh page; the named view opened.
const OPEN = {
  async ledger(page) {
    await page.click("#count");
    await page.waitForSelector("#ledger .control-panel .control-action");
  },
  async inbox(page) {
    await OPEN.ledger(page);
    // Opened by the script: a click on the corner button would close the ledger first.
    await page.evaluate(() => openInbox("protocols"));
    await page.evaluate(() => {
      protocolGroups.add("allow");
      protocolGroups.add("deny");
      renderProtocols();
    });
    await page.waitForSelector("#protocol-list .policy-toggle.on");
  },
  async discover(page) {
    await page.evaluate(() => showSettingsPane("discover"));
    await page.click("#appearance-open");
    await page.waitForSelector("#sweep-ranges li");
  },
};

// A toast with an undo button, kept up until the page ends so that it can be looked at.
function showToast(page) {
  return page.evaluate(() => {
    toast(fill(text("launchpad.removed"), { name: "Lab NAS 15" }), () => {});
    clearTimeout(toastTimer);
  });
}

function shot(view, env, name, target) {
  return view.shot(`${env.name}-${name}`, target);
}

// Page-side helpers, installed in every load of the page.
function helpers() {
  const LOOKS = ["font-weight", "border-top-width", "border-top-style", "box-shadow", "background-color", "text-decoration-line"];
  window.look = {
    // Which non-colour properties (a fill counts) tell two elements apart.
    beyondColour(a, b) {
      const x = getComputedStyle(a);
      const y = getComputedStyle(b);
      return LOOKS.filter((name) => x.getPropertyValue(name) !== y.getPropertyValue(name));
    },
    apart(a, b) {
      const r = a.getBoundingClientRect();
      const s = b.getBoundingClientRect();
      return r.right < s.left || s.right < r.left || r.bottom < s.top || s.bottom < r.top;
    },
    lines(node) {
      const range = document.createRange();
      range.selectNodeContents(node);
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    },
    describe(node) {
      const label = node.getAttribute("aria-label") || node.textContent.trim().slice(0, 24);
      return `${node.tagName.toLowerCase()}.${[...node.classList].join(".")} "${label}"`;
    },
    // Buttons, switch halves, links, disclosures and drop-downs smaller than 24×24 CSS px.
    small(root) {
      const found = [];
      let seen = 0;
      for (const node of root.querySelectorAll("button, a[href], summary, select")) {
        if (!node.checkVisibility({ visibilityProperty: true })) continue;
        seen += 1;
        const box = node.getBoundingClientRect();
        if (box.width < 23.9 || box.height < 23.9) found.push(`${look.describe(node)} ${box.width.toFixed(1)}×${box.height.toFixed(1)}`);
      }
      return { seen, found: [...new Set(found)] };
    },
    // Every visible text under the roots, and each field's own text, with its WCAG contrast
    // against the colour painted behind it: the backgrounds and opacities of its ancestors,
    // composited from the page up, so that a translucent fill is blended over what it covers.
    // Disabled controls are left out, as WCAG leaves them out.
    contrasts(selector) {
      const colour = (value) => {
        const rgb = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)$/.exec(value);
        if (rgb) return [rgb[1] / 255, rgb[2] / 255, rgb[3] / 255, rgb[4] === undefined ? 1 : Number(rgb[4])];
        const srgb = /^color\(srgb ([-\d.e]+) ([-\d.e]+) ([-\d.e]+)(?: \/ ([\d.]+))?\)$/.exec(value);
        if (srgb) return [Number(srgb[1]), Number(srgb[2]), Number(srgb[3]), srgb[4] === undefined ? 1 : Number(srgb[4])];
        throw new Error(`a colour not read: ${value}`);
      };
      const over = (top, under) => {
        const alpha = top[3] + under[3] * (1 - top[3]);
        if (alpha === 0) return [0, 0, 0, 0];
        return [0, 1, 2].map((i) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / alpha).concat(alpha);
      };
      // What a pixel painted `paint` inside the element shows on the screen.
      const onScreen = (element, paint) => {
        let shown = paint;
        for (let node = element; node; node = node.parentElement) {
          const style = getComputedStyle(node);
          shown = over(shown, colour(style.backgroundColor));
          shown = [...shown.slice(0, 3), shown[3] * Number(style.opacity)];
        }
        return over(shown, [1, 1, 1, 1]);
      };
      const luminance = (c) => {
        const [r, g, b] = c.slice(0, 3).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v * 255).toString(16).padStart(2, "0")).join("");
      const measured = [];
      const measure = (element, value, text) => {
        const fg = onScreen(element, colour(value));
        const bg = onScreen(element, [0, 0, 0, 0]);
        const [high, low] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
        measured.push({ ratio: (high + 0.05) / (low + 0.05), text: text.trim().slice(0, 24), where: look.describe(element),
          pair: `${hex(fg)} on ${hex(bg)}` });
      };
      const shown = (element) => element.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
        !element.closest(":disabled");
      const range = document.createRange();
      for (const root of document.querySelectorAll(selector)) {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const parent = node.parentElement;
          if (!node.data.trim() || !parent || !shown(parent)) continue;
          range.selectNodeContents(node);
          if (![...range.getClientRects()].some((r) => r.width > 0 && r.height > 0)) continue;
          const style = getComputedStyle(parent);
          measure(parent, parent instanceof SVGElement ? style.fill : style.color, node.data);
        }
        for (const field of root.querySelectorAll("input, select, textarea")) {
          if (/^(checkbox|radio|range|color|file|hidden)$/.test(field.type) || !shown(field)) continue;
          const value = field instanceof HTMLSelectElement ? field.selectedOptions[0]?.textContent || "" : field.value;
          if (value) measure(field, getComputedStyle(field).color, value);
          else if (field.placeholder) measure(field, getComputedStyle(field, "::placeholder").color, field.placeholder);
        }
      }
      return measured;
    },
  };
}

async function smallTargets(page, env, selector) {
  if (!env.touch) return;
  const checks = await page.evaluate((root) => [...document.querySelectorAll(root)].map((node) => look.small(node)), selector);
  const small = checks.flatMap((check) => check.found);
  assert.ok(checks.some((check) => check.seen > 0), `no targets seen in ${selector}`);
  assert.deepEqual(small.slice(0, 12), [], `${small.length} targets under 24×24 in ${selector}`);
}

const CASES = [
  ["the ledger shows its filter and pins in more than colour and keeps its rows apart", async (page, env, view) => {
    await OPEN.ledger(page);
    // The mark follows a click away and back.
    await page.click('#ledger-filter [data-filter="current"]');
    await page.click('#ledger-filter [data-filter="all"]');
    await shot(view, env, "ledger", "#ledger");
    await shot(view, env, "ledger-rows", "#ledger .background");
    const seen = await page.evaluate(() => {
      const filter = (name) => document.querySelector(`#ledger-filter [data-filter="${name}"]`);
      const pin = (on) => document.querySelector(`#ledger .cap-pin${on ? ".on" : ":not(.on)"}`);
      const background = [...document.querySelectorAll("#ledger .background")].map((cell) =>
        look.apart(cell.querySelector(".fold"), cell.querySelector(".muted")));
      return { filter: look.beyondColour(filter("all"), filter("offline")), pin: look.beyondColour(pin(true), pin(false)),
        background, checked: filter("all").getAttribute("aria-checked") };
    });
    assert.equal(seen.checked, "true");
    assert.notDeepEqual(seen.filter, [], "the checked filter differs from the others in more than colour");
    assert.notDeepEqual(seen.pin, [], "a pinned service's toggle differs in more than colour");
    assert.ok(seen.background.length > 0 && seen.background.every(Boolean), "fold button and note apart");
    await smallTargets(page, env, "#ledger");
  }],

  ["opening a rename field keeps the ledger's columns", async (page, env, view) => {
    await OPEN.ledger(page);
    const where = () => page.evaluate(() => {
      const ledger = document.getElementById("ledger");
      const head = ledger.querySelector("th.presence");
      return { x: head ? head.getBoundingClientRect().left : null, spill: ledger.scrollWidth - ledger.clientWidth };
    });
    const start = await where();
    for (const button of ['#ledger [data-entity="2"] .ledger-name .device-alias', '#ledger [data-entity="2"] .protocol-line .device-alias']) {
      await page.click(button);
      await page.waitForFunction(() => document.activeElement?.classList.contains("device-rename"));
      if (button.includes("ledger-name")) await shot(view, env, "ledger-rename", "#ledger .device-rename");
      const open = await where();
      if (start.x !== null) assert.ok(Math.abs(open.x - start.x) < 2, `Status column at ${start.x}, then ${open.x} (${button})`);
      assert.ok(open.spill <= 0, `the ledger spills sideways by ${open.spill} px (${button})`);
      await page.keyboard.press("Escape");
    }
  }],

  ["the inbox shows its tab and switches, and its rules stay in the inbox", async (page, env, view) => {
    await OPEN.inbox(page);
    await shot(view, env, "inbox", "#protocols");
    const seen = await page.evaluate(() => {
      const tab = look.beyondColour(document.getElementById("inbox-tab-protocols"), document.getElementById("inbox-tab-hosts"));
      const knob = (name) => {
        const toggle = document.querySelector(`#protocol-list .policy-toggle.${name}`);
        const pill = toggle.getBoundingClientRect();
        const box = toggle.querySelector(".knob").getBoundingClientRect();
        return (box.left + box.width / 2 - pill.left) / pill.width;
      };
      const inbox = document.getElementById("protocols");
      const leaks = [];
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (!(rule instanceof CSSStyleRule) || !/\.protocol(?![\w-])/.test(rule.selectorText)) continue;
          const hits = [...document.querySelectorAll(rule.selectorText)];
          if (!hits.some((node) => inbox.contains(node))) continue;
          for (const node of hits) if (!inbox.contains(node)) leaks.push(`${rule.selectorText} → ${look.describe(node)}`);
        }
      }
      return { tab, on: knob("on"), off: knob("off"), leaks: [...new Set(leaks)], ledger: !document.getElementById("ledger").hidden };
    });
    assert.ok(seen.ledger, "the ledger stays open beneath the inbox");
    assert.notDeepEqual(seen.tab, [], "the selected tab differs in more than colour");
    assert.ok(seen.on > 0.6 && seen.off < 0.4, `knob of allow at ${seen.on}, of deny at ${seen.off}`);
    assert.deepEqual(seen.leaks.slice(0, 5), [], "inbox rules match outside the inbox");
    await smallTargets(page, env, "#protocols");
    await page.click("#inbox-tab-hosts");
    await shot(view, env, "inbox-hosts", "#protocols");
    await smallTargets(page, env, "#protocols");
  }],

  ["the grant switch is drawn as the control panel's other buttons", async (page, env, view) => {
    await OPEN.ledger(page);
    await shot(view, env, "control", '#ledger .control-panel[data-capability="9401"]');
    const panels = await page.evaluate(() => {
      const action = document.querySelector('#ledger .control-panel[data-capability="9400"] .control-action');
      const measure = (node) => {
        const style = getComputedStyle(node);
        return { height: Math.round(node.getBoundingClientRect().height * 2) / 2, border: `${style.borderTopWidth} ${style.borderTopStyle}` };
      };
      return [...document.querySelectorAll("#ledger .control-panel")].map((panel) => {
        const grant = panel.querySelector(".control-grant");
        const box = grant.getBoundingClientRect();
        return { grant: measure(grant), action: measure(action), wide: box.width / box.height, on: grant.classList.contains("on") };
      });
    });
    assert.equal(panels.length, 2);
    for (const panel of panels) {
      assert.deepEqual(panel.grant, panel.action, "height and border of the action buttons");
      assert.ok(panel.wide < 3, `the grant switch is ${panel.wide.toFixed(1)} times as wide as high`);
    }
    const pressed = await page.evaluate(() => {
      const on = document.querySelector('#ledger .control-panel[data-capability="9400"] .control-grant');
      const off = document.querySelector('#ledger .control-panel[data-capability="9401"] .control-grant');
      const muted = document.querySelector('#ledger .control-action[data-action="media.mute"]');
      const play = document.querySelector('#ledger .control-action[data-action="media.play"]');
      return { grant: look.beyondColour(on, off), mute: look.beyondColour(muted, play) };
    });
    assert.notDeepEqual(pressed.grant, [], "a granted switch differs in more than colour");
    assert.notDeepEqual(pressed.mute, [], "a pressed mute button differs in more than colour");
    await smallTargets(page, env, "#ledger .control-panel");
  }],

  ["settings: the ports field shows its whole list, choices and tabs show their state", async (page, env, view) => {
    await OPEN.discover(page);
    await shot(view, env, "discover", "#appearance-panel");
    const seen = await page.evaluate(() => {
      const field = document.getElementById("candidate-ports");
      const choices = document.querySelectorAll("#candidate-switch .choice");
      return { value: field.value, wide: field.scrollWidth - field.clientWidth, high: field.scrollHeight - field.clientHeight,
        choice: look.beyondColour(choices[1], choices[0]), pressed: choices[1].getAttribute("aria-pressed"),
        tab: look.beyondColour(document.getElementById("settings-tab-discover"), document.getElementById("settings-tab-look")) };
    });
    assert.equal(seen.value, defaults.ports.join(", "));
    assert.ok(seen.wide <= 0 && seen.high <= 0, `the ports field hides ${seen.wide} px across and ${seen.high} px down`);
    assert.equal(seen.pressed, "true");
    assert.notDeepEqual(seen.choice, [], "a pressed choice differs in more than colour");
    assert.notDeepEqual(seen.tab, [], "the selected tab differs in more than colour");
    await smallTargets(page, env, "#appearance-panel");
    for (const pane of ["look", "entries"]) {
      await page.click(`#settings-tab-${pane}`);
      await smallTargets(page, env, "#appearance-panel");
    }
  }],

  ["the entry editor keeps the follow label apart from its hint", async (page, env, view) => {
    await page.evaluate(() => openEntry(null));
    await page.waitForSelector("#entry-follow-row:not([hidden])");
    await shot(view, env, "entry", "#entry-follow-row");
    const apart = await page.evaluate(() => {
      const row = document.getElementById("entry-follow-row");
      const [label, hint] = row.querySelectorAll("span");
      return [look.apart(label, hint), look.apart(row.querySelector("input"), label)];
    });
    assert.deepEqual(apart, [true, true], "label apart from hint, checkbox apart from label");
    await smallTargets(page, env, "#entry-panel");
  }],

  ["footer items stay whole and the toast is as wide as its text", async (page, env, view) => {
    await shot(view, env, "footer", ".footer");
    await showToast(page);
    await shot(view, env, "toast", "#toast");
    const seen = await page.evaluate(() => {
      const box = document.getElementById("toast");
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      const bound = Math.min(innerWidth - 2 * rem, 32 * rem);
      const short = { width: box.getBoundingClientRect().width, lines: look.lines(box.querySelector(".toast-text")) };
      toast("A notice long enough to need more than one line on any screen, ".repeat(4));
      const long = { width: box.getBoundingClientRect().width, lines: look.lines(box.querySelector(".toast-text")) };
      const footer = [...document.querySelector(".footer").children].map((item) => [item.textContent, look.lines(item)]);
      return { bound, short, long, footer };
    });
    for (const [item, lines] of seen.footer) assert.equal(lines, 1, `footer item "${item}" on ${lines} lines`);
    assert.equal(seen.short.lines, 1, `a short toast on ${seen.short.lines} lines, ${seen.short.width} px wide`);
    assert.ok(seen.short.width <= seen.bound, "a short toast within the bound");
    assert.ok(Math.abs(seen.long.width - seen.bound) < 1, `a long toast ${seen.long.width} px wide, bound ${seen.bound}`);
    assert.ok(seen.long.lines > 1);
    await smallTargets(page, env, ".footer, #toast");
  }],
];

for (const env of ENVS) {
  test(env.name, async (t) => {
    const view = await openEnv(env);
    const { page } = view;
    await page.addInitScript(helpers);
    for (const [name, run] of CASES) {
      await t.test(name, async () => {
        await page.reload();
        await ready(page);
        assert.equal(await page.evaluate(() => matchMedia("(pointer: coarse)").matches), Boolean(env.touch), "pointer");
        await run(page, env, view);
      });
    }
    await view.finish();
  });
}

// Every built-in skin in both modes, view by view in one page: no text reads under 2.2:1 on what
// is painted behind it. The skins' own colours go as low as 2.26:1 (danger on the nocturne-tide
// light surface), so every skin can meet the floor.
const FLOOR = 2.2;
const SKIN_VIEWS = [
  ["home", async () => {}, "body"],
  ["search", async (page) => {
    await page.fill("#q", "nas");
    await page.waitForSelector("#search-list .result.active:first-child .result-pin:not(.on)");
  }, "#search"],
  ["ledger", OPEN.ledger, "#ledger"],
  ["control", OPEN.ledger, "#ledger .control-panel"],
  ["look", async (page) => {
    await page.evaluate(() => showSettingsPane("look"));
    await page.click("#appearance-open");
    await page.waitForFunction(() => document.querySelectorAll("#skin-select option").length === 6);
    await page.click("#appearance-advanced");
  }, "#appearance-panel"],
  ["discover", OPEN.discover, "#appearance-panel"],
  ["inbox", OPEN.inbox, "#protocols"],
  ["entry", async (page) => {
    await page.evaluate(() => openEntry(null));
    await page.waitForSelector("#entry-follow-row:not([hidden])");
  }, "#entry-panel"],
  ["menu", async (page) => {
    await page.click('.chip[aria-expanded="false"]');
    await showToast(page);
    await page.waitForSelector(".device.open .device-menu");
  }, ".device.open, #toast"],
  ["confirm", async (page) => {
    await page.evaluate(() => { confirmAction("Lab NAS 15", text("launchpad.removed"), text("entry.remove"), true); });
    await page.waitForSelector(".confirm-box");
  }, ".confirm-box"],
];

test("every built-in skin's text reads in light and dark", async (t) => {
  const env = { name: "skins", viewport: DESKTOP, colorScheme: "light", locale: "en" };
  const view = await openEnv(env);
  const { page } = view;
  await page.addInitScript(helpers);
  const builtin = skins.filter((skin) => !skin.id.includes("-custom"));
  assert.equal(builtin.length, 6);
  for (const [name, open, root] of SKIN_VIEWS) {
    await t.test(name, async () => {
      await page.reload();
      await ready(page);
      await open(page);
      const low = [];
      for (const skin of builtin) {
        for (const mode of ["light", "dark"]) {
          const measured = await page.evaluate(({ skin, mode, root }) => {
            applyAppearance({ skin_id: skin.id, mode, density: skin.density, light: skin.light, dark: skin.dark });
            return look.contrasts(root);
          }, { skin, mode, root });
          await view.shot(`skin-${skin.id}-${mode}-${name}`, root === "body" ? undefined : root);
          assert.ok(measured.length > 0, `no text seen in ${root}`);
          const under = measured.filter((m) => m.ratio < FLOOR).sort((a, b) => a.ratio - b.ratio);
          if (under.length) {
            const [worst] = under;
            low.push(`${skin.id} ${mode}: ${under.length} of ${measured.length} under ${FLOOR}, lowest ` +
              `${worst.ratio.toFixed(2)} "${worst.text}" ${worst.where} ${worst.pair}`);
          }
        }
      }
      assert.deepEqual(low, []);
    });
  }
  await view.finish();
});
