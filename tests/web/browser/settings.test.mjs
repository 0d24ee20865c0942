import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, eventStream, json, locale } from "../harness.mjs";

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const zh = locale("zh").strings;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits up to 10 s for a condition on the test's side (recorded requests arrive as events).
async function until(check) {
  for (let round = 0; round < 200 && !check(); round += 1) await sleep(50);
  return check();
}

function range(cidr, extra = {}) {
  return Object.assign({ cidr, iface: "eth0", size: 254, sweepable: true, routed: false, selected: false, estimate_secs: 0 }, extra);
}

// A small stand-in of the candidate settings routes: PUT applies the body and answers the view.
function candidateModel(changes = {}) {
  const model = Object.assign({
    enabled: true, ports: [80, 443], utc_offset_minutes: 0, max_ranges: 16, rate: 100,
    ranges: [range("192.168.1.0/24", { selected: true }), range("10.0.0.0/8", { sweepable: false })],
    suggestions: [],
    sweep: { enabled: false, at: "03:00", list: null, ranges: null, running: false, requested: false, progress: null,
      last_at: null, last_addresses: 0, next_at: null },
  }, changes);
  model.sweep = Object.assign({}, model.sweep, changes.sweep || {});
  return {
    view: model,
    puts: [],
    refuse: null,
    hold: null,
    apply(body) {
      model.enabled = body.enabled;
      model.ports = body.ports;
      model.sweep = Object.assign({}, model.sweep, { enabled: body.sweep.enabled, at: body.sweep.at,
        list: body.sweep.list, ranges: body.sweep.ranges });
      if (Array.isArray(body.sweep.list)) {
        model.ranges = body.sweep.list.map((cidr) => model.ranges.find((entry) => entry.cidr === cidr) || range(cidr));
      }
      model.ranges = model.ranges.map((entry) => Object.assign({}, entry, {
        selected: entry.sweepable && (body.sweep.ranges === null ? true : body.sweep.ranges.includes(entry.cidr)) }));
    },
    async route(route) {
      const request = route.request();
      if (request.method() === "GET") return route.fulfill(json(model));
      const body = JSON.parse(request.postData());
      this.puts.push(body);
      if (this.hold) await this.hold;
      if (this.refuse) return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(this.refuse) });
      this.apply(body);
      return route.fulfill(json(model));
    },
  };
}

async function settingsPage(model, options = {}) {
  const view = await openPage(browser, server, {
    timezoneId: "UTC",
    async before(page, context) {
      if (options.storage) await page.addInitScript((pairs) => {
        for (const [key, value] of pairs) localStorage.setItem(key, value);
      }, options.storage);
      if (options.clock) await page.clock.install();
      await context.route(`${server.url}/api/events`, (route) => route.fulfill(eventStream([])));
      await context.route(`${server.url}/api/candidates/settings`, (route) => model.route(route));
      if (options.routes) await options.routes(context);
    },
  });
  await view.page.waitForFunction(() => typeof openAppearance === "function" && Object.keys(strings).length > 0);
  return view;
}

async function openPane(page, pane) {
  await page.evaluate((name) => { showSettingsPane(name); return openAppearance(); }, pane);
}

test("panes: the stored one opens, others fall back to look, arrows wrap, closing focuses the corner button", async () => {
  for (const [stored, shown] of [["discover", "discover"], ["other", "look"]]) {
    const view = await settingsPage(candidateModel(), { storage: [["karvo.settings", stored]] });
    const { page } = view;
    await page.click("#appearance-open");
    await page.waitForFunction(() => document.getElementById("candidate-ports").value !== "");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.pane), shown);
    assert.ok(await page.isVisible(`#settings-${shown}`));
    if (shown === "look") {
      await page.keyboard.press("ArrowLeft");
      assert.equal(await page.evaluate(() => [settingsPane, document.activeElement.id].join()), "entries,settings-tab-entries");
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.evaluate(() => settingsPane), "look");
      assert.equal(await page.getAttribute("#settings-tab-look", "tabindex"), "0");
      assert.equal(await page.getAttribute("#settings-tab-discover", "tabindex"), "-1");
    }
    await page.keyboard.press("Escape");
    assert.ok(await page.isHidden("#appearance-panel"));
    assert.equal(await page.evaluate(() => document.activeElement.id), "appearance-open");
    await view.finish();
  }
});

test("ports are parsed, checked and saved; the saved mark clears after 1500 ms", async () => {
  const model = candidateModel();
  const view = await settingsPage(model, { clock: true, storage: [["karvo.settings", "discover"]] });
  const { page } = view;
  const parsed = await page.evaluate(() => [
    "8080， 22 22,80", "0 99999 x 80 -1", "", Array.from({ length: 33 }, (_, n) => n + 1).join(" "),
    Array.from({ length: 32 }, (_, n) => n + 1).join(","), "65535 1", "000080",
  ].map((raw) => { const { ports, error } = parsePorts(raw); return error || ports.join(","); }));
  assert.deepEqual(parsed, ["22,80,8080", zh["candidates.ports.invalid"].replace("{list}", "0, 99999, x"),
    zh["candidates.ports.range"], zh["candidates.ports.range"],
    Array.from({ length: 32 }, (_, n) => n + 1).join(","), "1,65535", zh["candidates.ports.invalid"].replace("{list}", "000080")]);

  await openPane(page, "discover");
  assert.equal(await page.inputValue("#candidate-ports"), "80, 443");
  assert.ok(await page.isDisabled("#candidate-ports-save"));
  await page.fill("#candidate-ports", "443 80");
  assert.ok(await page.isDisabled("#candidate-ports-save"));
  await page.fill("#candidate-ports", "0 80");
  assert.equal(await page.getAttribute("#candidate-ports", "aria-invalid"), "true");
  assert.equal(await page.getAttribute("#candidate-ports-check", "class"), "note invalid");
  await page.fill("#candidate-ports", "8080， 22 22,80");
  assert.equal(await page.textContent("#candidate-ports-check"), zh["candidates.ports.count2"].replace("{count}", "3"));
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 3_000);
  await page.press("#candidate-ports", "Enter");
  await page.waitForFunction(() => document.getElementById("candidate-ports-saved").textContent !== "");
  assert.deepEqual(model.puts, [{ enabled: true, ports: [22, 80, 8080],
    sweep: { enabled: false, at: "03:00", list: null, ranges: null } }]);
  assert.equal(await page.inputValue("#candidate-ports"), "22, 80, 8080");
  assert.equal(await page.textContent("#candidate-ports-saved"), zh["settings.saved"]);
  await page.clock.runFor(1499);
  assert.equal(await page.textContent("#candidate-ports-saved"), zh["settings.saved"]);
  await page.clock.runFor(2);
  assert.equal(await page.textContent("#candidate-ports-saved"), "");
  await view.finish();
});

test("probing on asks first, off does not, both refresh the tips; a refused save shows its message", async () => {
  const model = candidateModel({ enabled: false });
  const view = await settingsPage(model);
  const { page } = view;
  await page.evaluate(() => { window.tipsRefreshed = 0; window.refreshTips = () => { tipsRefreshed += 1; }; });
  await openPane(page, "discover");
  assert.ok(await page.isHidden("#candidate-sweep"));
  await page.click(`#candidate-switch button:text("${zh["candidates.on"]}")`);
  assert.equal(await page.textContent(".confirm-box p"), zh["candidates.confirm.probe"]);
  await page.click(".confirm-box .primary");
  await page.waitForFunction(() => tipsRefreshed === 1);
  assert.equal(model.puts.at(-1).enabled, true);
  assert.ok(await page.isVisible("#candidate-sweep"));
  assert.ok(await page.isDisabled("#sweep-at"));
  assert.equal(await page.textContent("#sweep-zone"), "");

  await page.click(`#candidate-switch button:text("${zh["candidates.off"]}")`);
  await page.waitForFunction(() => tipsRefreshed === 2);
  assert.equal(await page.locator(".confirm-box").count(), 0);
  assert.equal(model.puts.at(-1).enabled, false);

  model.refuse = { error: "bad_ports", message: "端口不对" };
  await page.click(`#candidate-switch button:text("${zh["candidates.on"]}")`);
  await page.click(".confirm-box .primary");
  await page.waitForFunction(() => document.getElementById("candidate-note").textContent === "端口不对");
  assert.equal(await page.evaluate(() => tipsRefreshed), 2);
  await view.finish();
});

test("the zone note, range details and a full list", async () => {
  const many = Array.from({ length: 16 }, (_, n) => range(`10.${n}.0.0/24`));
  const model = candidateModel({ utc_offset_minutes: 480, sweep: { enabled: true, at: "01:30" },
    suggestions: [{ cidr: "172.16.0.0/24", iface: "wlan0" }] });
  const view = await settingsPage(model);
  const { page } = view;
  await openPane(page, "discover");
  assert.equal(await page.textContent("#sweep-zone"),
    zh["candidates.sweep.zone"].replace("{offset}", "+08:00").replace("{local}", "17:30"));
  assert.deepEqual(await page.evaluate(() => [0, 480, -330, 60, -45].map(utcLabel)), ["", "+08:00", "-05:30", "+01:00", "-00:45"]);
  const details = await page.evaluate(() => [
    [{ size: 254, sweepable: true, iface: "eth0" }, {}],
    [{ size: 254, sweepable: true, iface: "eth0", estimate_secs: 61 }, {}],
    [{ size: 65534, sweepable: true, routed: true }, { rate: 50 }],
    [{ size: 1 << 20, sweepable: false, routed: true }, {}],
    [{ size: 1 << 24, sweepable: false, iface: "eth1" }, {}],
  ].map(([entry, settings]) => rangeDetail(settings, entry)));
  assert.deepEqual(details, [
    zh["candidates.sweep.range"].replace("{iface}", "eth0").replace("{count}", "254").replace("{minutes}", "1"),
    zh["candidates.sweep.range"].replace("{iface}", "eth0").replace("{count}", "254").replace("{minutes}", "2"),
    zh["candidates.sweep.routed"].replace("{count}", "65,534").replace("{minutes}", "22"),
    zh["candidates.sweep.routed.large"],
    zh["candidates.sweep.range.large"].replace("{iface}", "eth1"),
  ]);
  assert.equal(await page.locator("#sweep-add-slot button").count(), 1);
  assert.equal(await page.locator(".range-suggestion button").count(), 1);
  assert.equal(await page.getAttribute("#sweep-ranges li[data-cidr='10.0.0.0/8']", "class"), "off");

  await page.evaluate((ranges) => { const s = structuredClone(candidateSettings); s.ranges = ranges; paintCandidateSettings(s); }, many);
  assert.equal(await page.locator("#sweep-add-slot button").count(), 0);
  assert.equal(await page.locator(".range-suggestion button").count(), 0);
  await view.finish();
});

test("range edits: ticks, renames, removals and additions keep the ticked set; refusals and busy saves", async () => {
  const model = candidateModel({ sweep: { enabled: true, list: ["192.168.1.0/24", "10.0.0.0/8", "192.168.2.0/24"],
    ranges: ["192.168.1.0/24", "192.168.2.0/24"] },
  ranges: [range("192.168.1.0/24", { selected: true }), range("10.0.0.0/8", { sweepable: false }),
    range("192.168.2.0/24", { selected: true })],
  suggestions: [{ cidr: "172.16.0.0/24", iface: "wlan0" }] });
  const view = await settingsPage(model);
  const { page } = view;
  await openPane(page, "discover");
  const lastSweep = () => { const { list, ranges } = model.puts.at(-1).sweep; return { list, ranges }; };

  // Rename a ticked range: the new text stays ticked.
  await page.click(`li[data-cidr="192.168.1.0/24"] [aria-label="${zh["candidates.sweep.edit"]}"]`);
  await page.fill(".range-edit input", "192.168.9.0/24");
  await page.press(".range-edit input", "Enter");
  await page.waitForSelector(`li[data-cidr="192.168.9.0/24"]`);
  assert.deepEqual(lastSweep(), { list: ["192.168.9.0/24", "10.0.0.0/8", "192.168.2.0/24"],
    ranges: ["192.168.9.0/24", "192.168.2.0/24"] });

  // Remove one: it leaves the ticked set too.
  await page.click(`li[data-cidr="192.168.2.0/24"] [aria-label="${zh["candidates.sweep.remove"]}"]`);
  await page.waitForFunction(() => !document.querySelector(`li[data-cidr="192.168.2.0/24"]`));
  assert.deepEqual(lastSweep(), { list: ["192.168.9.0/24", "10.0.0.0/8"], ranges: ["192.168.9.0/24"] });

  // A tick sends every shown cidr, the non-sweepable one too; the refusal lands in the note.
  model.refuse = { error: "bad_list", message: "10.0.0.0/8 太大" };
  await page.click(`li[data-cidr="192.168.9.0/24"] input[type=checkbox]`);
  await page.waitForFunction(() => document.getElementById("candidate-note").textContent === "10.0.0.0/8 太大");
  assert.deepEqual(lastSweep(), { list: ["192.168.9.0/24", "10.0.0.0/8"], ranges: [] });

  // A refused edit reopens the editor marked invalid; Escape closes only the editor.
  model.refuse = { error: "bad_ranges", message: "不是网段" };
  await page.click(`#sweep-add-slot button`);
  await page.fill(".range-edit input", "nonsense");
  await page.press(".range-edit input", "Enter");
  await page.waitForFunction(() => document.querySelector(".range-note")?.textContent === "不是网段");
  assert.equal(await page.getAttribute(".range-edit input", "class"), "invalid");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".range-edit") !== null), true);
  await page.press(".range-edit input", "Escape");
  assert.equal(await page.locator(".range-edit").count(), 0);
  assert.ok(await page.isVisible("#appearance-panel"));

  // One range save at a time.
  model.refuse = null;
  let release;
  model.hold = new Promise((done) => { release = done; });
  await page.click(`.range-suggestion [aria-label="${zh["candidates.sweep.add"]}"]`);
  await page.waitForFunction(() => document.getElementById("candidate-sweep").classList.contains("busy"));
  const busy = await page.evaluate(() => saveRanges(candidateSettings, (cidrs) => cidrs, null, null));
  assert.equal(busy, zh["candidates.sweep.busy"]);
  release();
  model.hold = null;
  await page.waitForFunction(() => !document.getElementById("candidate-sweep").classList.contains("busy"));
  // The refused tick never landed, so the renamed range is still ticked.
  assert.deepEqual(lastSweep(), { list: ["192.168.9.0/24", "10.0.0.0/8", "172.16.0.0/24"],
    ranges: ["192.168.9.0/24", "172.16.0.0/24"] });
  await view.finish();
});

test("null ticked ranges stay null when a range is added", async () => {
  const model = candidateModel({ sweep: { enabled: true, list: null, ranges: null } });
  const view = await settingsPage(model);
  const { page } = view;
  const patch = await page.evaluate(() => rangesPatch({ ranges: [{ cidr: "a" }], sweep: { ranges: null } },
    (cidrs) => [...cidrs, "b"], "b", null));
  assert.deepEqual(patch, { sweep: { list: ["a", "b"], ranges: null } });
  await view.finish();
});

test("a tick and a ports save sent together both land", async () => {
  const model = candidateModel({ sweep: { enabled: true, list: ["192.168.1.0/24", "192.168.2.0/24"], ranges: ["192.168.1.0/24"] },
    ranges: [range("192.168.1.0/24", { selected: true }), range("192.168.2.0/24")] });
  const view = await settingsPage(model);
  const { page } = view;
  await openPane(page, "discover");
  let release;
  model.hold = new Promise((done) => { release = done; });
  await page.fill("#candidate-ports", "22");
  await page.click("#candidate-ports-save");
  await page.click(`li[data-cidr="192.168.2.0/24"] input[type=checkbox]`);
  await sleep(200);
  release();
  model.hold = null;
  await page.waitForFunction(() => candidateSettings.ranges.every((entry) => entry.selected) && candidateSettings.ports.join() === "22");
  assert.equal(model.puts.length, 2);
  assert.deepEqual(model.view.ports, [22]);
  assert.deepEqual(model.view.sweep.ranges, ["192.168.1.0/24", "192.168.2.0/24"]);
  await view.finish();
});

test("a sweep request, its polls every 2 s while the pane is open, and a cancel", async () => {
  const model = candidateModel({ sweep: { enabled: true } });
  let sweepAnswer = { status: 409, contentType: "application/json", body: '{"error":"disabled","message":"候选探测关着，先开启再扫描"}' };
  const deletes = [];
  const view = await settingsPage(model, {
    clock: true,
    async routes(context) {
      await context.route(`${server.url}/api/candidates/sweep`, (route) => {
        if (route.request().method() === "DELETE") {
          deletes.push(1);
          model.view.sweep = Object.assign({}, model.view.sweep, { running: false, requested: false });
          return route.fulfill({ status: 409, contentType: "application/json", body: '{"error":"idle","message":"x"}' });
        }
        return route.fulfill(sweepAnswer);
      });
    },
  });
  const { page } = view;
  const percents = await page.evaluate(() => [null, { total: 0, done: 0 }, { phase: "settle", total: 10, done: 3 },
    { phase: "sweep", total: 3, done: 2 }].map(sweepPercent));
  assert.deepEqual(percents, [0, 0, 100, 66]);
  const texts = await page.evaluate(() => [
    { phase: "sweep", total: 1000, done: 250, found: 0, remaining_secs: null },
    { phase: "sweep", total: 1000, done: 250, found: 2, remaining_secs: 61 }].map(sweepProgress));
  assert.deepEqual(texts, [
    zh["candidates.sweep.progress"].replace("{done}", "250").replace("{total}", "1,000").replace("{percent}", "25"),
    [zh["candidates.sweep.progress"].replace("{done}", "250").replace("{total}", "1,000").replace("{percent}", "25"),
      zh["candidates.sweep.remaining"].replace("{minutes}", "2"), zh["candidates.sweep.found"].replace("{count}", "2")].join(" · ")]);

  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 3_000);
  await openPane(page, "discover");
  await page.click("#sweep-now");
  await page.waitForFunction(() => document.getElementById("sweep-status").textContent === "候选探测关着，先开启再扫描");
  assert.ok(await page.isEnabled("#sweep-now"));

  sweepAnswer = json({});
  model.view.sweep = Object.assign({}, model.view.sweep, { requested: true });
  await page.click("#sweep-now");
  await page.waitForFunction((t) => document.querySelector("#sweep-status .sweep-running")?.textContent.startsWith(t),
    zh["candidates.sweep.requested"]);
  const gets = () => view.requests.filter((r) => r.method === "GET" && r.path === "/api/candidates/settings").length;
  const before = gets();
  model.view.sweep = Object.assign({}, model.view.sweep, { requested: false, running: true,
    progress: { phase: "sweep", done: 127, total: 254, found: 0, remaining_secs: null } });
  await page.clock.runFor(2000);
  await page.waitForFunction(() => document.querySelector(".sweep-bar")?.getAttribute("aria-valuenow") === "50");
  assert.ok(await until(() => gets() === before + 1));
  assert.equal(await page.textContent(".sweep-percent"), "50%");
  await page.clock.runFor(2000);
  assert.ok(await until(() => gets() === before + 2));

  // Closing stops the polls; reopening on the pane while it runs starts them again.
  await page.evaluate(() => closeAppearance());
  await page.clock.runFor(6000);
  assert.equal(await page.evaluate(() => sweepPoll), null);
  await sleep(200);
  const closed = gets();
  await openPane(page, "discover");
  assert.ok(await until(() => gets() === closed + 1));
  // The polls start once that read has answered; only then does the clock move.
  await page.waitForFunction(() => sweepPoll !== null);
  const reopened = gets();
  await page.clock.runFor(2000);
  assert.ok(await until(() => gets() === reopened + 1));

  // Cancel: a 409 is silent, then the settings are read until the sweep is idle.
  await page.click(`.sweep-running [aria-label="${zh["candidates.sweep.cancel"]}"]`);
  // The page waits on its paused clock only once the DELETE has answered, so move the clock on
  // in steps until a read finds the sweep idle.
  for (let step = 0; step < 50 && (await page.locator(".sweep-running").count()) > 0; step += 1) {
    await page.clock.runFor(400);
    await sleep(20);
  }
  await page.waitForFunction(() => !document.querySelector(".sweep-running"));
  assert.equal(deletes.length, 1);
  assert.equal(await page.locator("#toast:not([hidden])").count(), 0);
  assert.equal(await page.evaluate(() => sweepPoll), null);
  await view.finish();
});

test("applied appearances write the exact style text and follow the system preference", async () => {
  const view = await settingsPage(candidateModel());
  const { page } = view;
  const tokens = (bg) => ({ bg, bg_raise: "#222", fg: "#eee", fg_muted: "#999", accent: "#38f", line: "#444", danger: "#f00" });
  const css = await page.evaluate(({ dark, light }) => [
    { skin_id: "morning-haze-custom-2", mode: "dark", density: "compact", dark, light },
    { skin_id: "afterglow-custom", mode: "light", density: "comfortable", dark, light },
    { skin_id: "karvo", mode: "system", density: "comfortable", dark },
  ].map((body) => { applyAppearance(body); return document.getElementById("appearance").textContent; }),
  { dark: tokens("#111"), light: tokens("#fff") });
  const rule = (scheme, bg, surface, extra, size) => `:root { color-scheme: ${scheme}; --bg: ${bg}; --bg-raise: #222; --fg: #eee; ` +
    `--fg-muted: #999; --accent: #38f; --line: #444; --danger: #f00; --surface: ${surface}; --surface-active: #222;${extra} --input-size: ${size}; }`;
  assert.deepEqual(css, [
    rule("dark", "#111", "#111", " --fg-on-raise: #111; --fg-muted-on-raise: #111;", "1.2rem"),
    rule("light", "#fff", "#fff", "", "1.6rem"),
    rule("dark", "#111", "#222", "", "1.6rem") + "@media (prefers-color-scheme: light) { " +
      rule("light", "#111", "#222", "", "1.6rem") + " }",
  ]);
  await page.evaluate(({ dark, light }) => applyAppearance({ skin_id: "karvo", mode: "system", dark, light }),
    { dark: tokens("#111111"), light: tokens("#ffffff") });
  const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
  await page.emulateMedia({ colorScheme: "light" });
  assert.equal(await bg(), "#ffffff");
  await page.emulateMedia({ colorScheme: "dark" });
  assert.equal(await bg(), "#111111");
  await view.finish();
});

test("look pane: a failed save restores the look; a built-in skin's colours go to the first free copy", async () => {
  await server.api("PUT", "/api/projections/start-page/appearance", { skin_id: "moss", mode: "dark" });
  await server.api("POST", "/api/projections/start-page/skins", { from: "moss", id: "moss-custom" });
  let failAppearance = true;
  const view = await settingsPage(candidateModel(), {
    async routes(context) {
      await context.route(`${server.url}/api/projections/start-page/appearance`, (route) =>
        failAppearance && route.request().method() === "PUT"
          ? route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"disk"}' })
          : route.continue());
    },
  });
  const { page } = view;
  await openPane(page, "look");
  await page.waitForFunction(() => shownSkins.length > 0);
  await page.click(`#mode-list button:text("${zh["mode.light"]}")`);
  await page.waitForFunction(() => true);
  await page.waitForFunction(() => shownAppearance.mode === "dark");
  assert.equal(await page.textContent("#appearance"), await page.evaluate(() => appearanceCss(shownAppearance)));
  assert.doesNotMatch(await page.textContent("#appearance"), /light/);
  assert.ok(view.requests.some((r) => r.method === "PUT" && r.path === "/api/projections/start-page/appearance" &&
    JSON.parse(r.body).mode === "light"));
  assert.equal(await page.getAttribute(`#mode-list button:text("${zh["mode.dark"]}")`, "aria-pressed"), "true");
  failAppearance = false;

  await page.click("#appearance-advanced");
  await page.locator("#token-grid input[type=color]").nth(1).fill("#123456");
  assert.ok(await page.isEnabled("#token-save"));
  await page.click("#token-save");
  await page.waitForFunction(() => shownAppearance && shownAppearance.skin_id === "moss-custom-2");
  const skins = await server.api("GET", "/api/projections/start-page/skins");
  const made = skins.json.find((skin) => skin.id === "moss-custom-2");
  assert.ok(made, "the copy exists");
  assert.equal(made.dark.bg, "#123456");
  const mossName = skins.json.find((skin) => skin.id === "moss").name;
  assert.equal(made.name, zh["appearance.colors.copy-name"].replace("{name}", mossName));
  // The page shows the copy as soon as it exists; its choice of the copy is saved just after.
  let appearance;
  for (let tries = 0; tries < 100; tries += 1) {
    appearance = await server.api("GET", "/api/projections/start-page/appearance");
    if (appearance.json.skin_id === "moss-custom-2") break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(appearance.json.skin_id, "moss-custom-2");
  await server.api("PUT", "/api/projections/start-page/appearance", { skin_id: "karvo", mode: "dark" });
  await view.finish();
});

test("background: image without an image opens the chooser; a file over the limit is refused unsent", async () => {
  const view = await settingsPage(candidateModel());
  const { page } = view;
  await openPane(page, "look");
  await page.waitForFunction(() => document.querySelectorAll("#background-kind button").length === 3);
  const chooser = page.waitForEvent("filechooser");
  await page.click(`#background-kind button:text("${zh["background.image"]}")`);
  const picked = await chooser;
  const puts = () => view.requests.filter((r) => r.path.startsWith("/api/projections/start-page/background") && r.method !== "GET");
  assert.equal(puts().length, 0);
  await picked.setFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.alloc(9 * 1024 * 1024) });
  await page.waitForFunction(() => document.getElementById("background-note").textContent !== "");
  assert.equal(await page.textContent("#background-note"), zh["background.too-large"]);
  assert.equal(puts().length, 0);
  await view.finish();
});
