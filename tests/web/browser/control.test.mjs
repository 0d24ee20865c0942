import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, fixtureState, json } from "../harness.mjs";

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

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function until(check, what) {
  for (let round = 0; round < 500; round += 1) {
    if (await check()) return;
    await sleep(20);
  }
  assert.fail(`waited in vain for ${what}`);
}

const HOSTILE = '<img src=x onerror="window.__hacked=1"> and a title far too long to fit into the little box of a tile';
const endpoint = (port) => [{ scheme: "http", host: "10.0.0.3", port, url: `http://10.0.0.3:${port}/`, policy: "allow",
  service_type: "_http._tcp", reachability: "reachable" }];
const capability = (id, name, kind, control, presence = "current") => ({ id, entity_id: "3", name, alias: false, kind,
  group: "home", scheme: "http", presence, endpoints: endpoint(Number(id)), control });

function controlWorld() {
  const base = fixtureState();
  base.entities.push({ id: "3", kind: "device", display_name: "den", presence: "current", macs: [], locators: [] });
  base.capabilities.push(
    capability("301", "Speaker", "media-playback", { adapter: "upnp-av", controllable: true, granted: true }),
    capability("302", "Printer", "printing", { adapter: "ipp", controllable: false, granted: true }),
    capability("303", "TV", "media-playback", { adapter: "upnp-av", controllable: true, granted: false }),
    capability("304", "Old", "media-playback", { adapter: "upnp-av", controllable: true, granted: true }, "absent"),
  );
  return base;
}

const action = (id, placement, extra = {}) => Object.assign({ id, placement, enabled: true, pending: false, destructive: false,
  requires_confirmation: false }, extra);

function speaker(changes = {}) {
  return Object.assign({ capability_id: "301", adapter: "upnp-av", state_revision: "r1", status: "ready",
    readiness: { discovered: true, enriched: true, reachable: true, controllable: true, authorized: true, action_available: true },
    summary: { state: "playing", source: HOSTILE, mute: false },
    actions: [action("media.pause", "tile"), action("media.weird", "tile"),
      action("media.mute", "tile", { parameters: [{ name: "mute", type: "boolean", current: false }] }), action("media.play", "tile"),
      action("media.set_volume", "detail", { parameters: [{ name: "volume", type: "integer", min: 0, max: 100, current: 30 }] }),
      action("media.select_source", "detail", { parameters: [{ name: "source", type: "choice",
        options: [{ id: "a", label: "Radio" }, { id: "b", label: "<b>TV</b>" }] }] })] }, changes);
}

function printer() {
  return { capability_id: "302", adapter: "ipp", state_revision: "p1", status: "read_only",
    readiness: { discovered: true, enriched: true, reachable: true, controllable: false, authorized: true, action_available: true },
    summary: { state: "idle", facts: [{ key: "model", value: "LaserJet" }, { key: "queue", value: "http://10.0.0.3:631/jobs" },
      { key: "queued", value: "2" }] },
    actions: [action("printer.open_queue", "tile", { requires_confirmation: true })] };
}

// A page over the control world with stand-ins for the session, the pins and the control routes.
async function controlPage(options = {}) {
  const reads = [];
  const states = { 301: speaker(), 302: printer(), 303: speaker({ capability_id: "303" }) };
  const view = await openPage(browser, server, {
    async before(page, context) {
      if (options.clock) await page.clock.install();
      await page.addInitScript(() => {
        window.openedWindows = [];
        window.open = (...args) => {
          window.openedWindows.push(args);
          return null;
        };
      });
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(controlWorld())));
      await context.route(`${server.url}/api/control/session`, (route) => route.fulfill(json({ authorized: options.authorized !== false })));
      await context.route(`${server.url}/api/projections/start-page/pins`, (route) => route.fulfill(json({ revision: 1,
        pins: (options.pins || ["301"]).map((id) => ({ capability_id: id, scheme: "http", section: "", name: id, kind: "media-playback" })) })));
      await context.route(/\/api\/capabilities\/\d+\/control$/, (route) => {
        const id = new URL(route.request().url()).pathname.split("/")[3];
        reads.push(id);
        route.fulfill(states[id] ? json(states[id]) : { status: 502, contentType: "application/json", body: '{"error":"timeout"}' });
      });
      if (options.before) await options.before(page, context);
    },
  });
  view.reads = reads;
  view.states = states;
  return view;
}

const posts = (view) => view.requests.filter((r) => r.method === "POST" && r.path.includes("/actions/"));
const toastText = (page) => page.textContent("#toast .toast-text");

test("reads every 3 s only pinned, granted, present capabilities, none while hidden, all with the ledger", async () => {
  const view = await controlPage({ clock: true, pins: ["301", "302", "303", "304"].filter((id) => id !== "302") });
  const { page } = view;
  await until(() => page.evaluate(() => state.capabilities.length > 10 && pinList().length === 3), "state and pins");
  await sleep(200);
  const before = view.reads.length;
  await page.clock.runFor(3000);
  await until(() => view.reads.length > before, "a read");
  await sleep(100);
  assert.deepEqual([...new Set(view.reads.slice(before))], ["301"]);

  await page.evaluate(() => Object.defineProperty(document, "hidden", { configurable: true, get: () => true }));
  const hidden = view.reads.length;
  await page.clock.runFor(6000);
  await sleep(100);
  assert.equal(view.reads.length, hidden, "no reads while hidden");

  await page.evaluate(() => Object.defineProperty(document, "hidden", { configurable: true, get: () => false }));
  await page.click("#count");
  await until(() => view.reads.length >= hidden + 2, "reads for the ledger");
  await sleep(100);
  assert.deepEqual([...new Set(view.reads.slice(hidden))].sort(), ["301", "302"]);
  await view.finish();
});

test("the tile strip: drawn actions in order, text stays text, one action at a time", async () => {
  let release;
  const gate = new Promise((done) => { release = done; });
  const view = await controlPage({
    pins: ["301", "302"],
    async before(page, context) {
      await context.route(/\/api\/capabilities\/301\/actions\//, async (route) => {
        await gate;
        route.fulfill(json({ state: speaker({ state_revision: "r2", summary: { state: "playing", source: "x", mute: true } }) }));
      });
    },
  });
  const { page } = view;
  const strip = page.locator('.tile[data-capability="301"] .tile-control');
  await strip.locator(".control-action").first().waitFor();
  assert.deepEqual(await strip.locator(".control-action").evaluateAll((all) => all.map((b) => b.dataset.action)),
    ["media.play", "media.pause", "media.mute"]);
  assert.equal(await page.getAttribute('.tile[data-capability="301"]', "class"), "tile has-control");
  assert.equal(await strip.locator(".control-source-text").textContent(), HOSTILE);
  assert.equal(await page.locator(".tile-control img").count(), 0);
  await page.waitForFunction(() => document.querySelector(".tile-control .control-source.marquee"));
  const marquee = await strip.locator(".control-source").evaluate((clip) => ({
    overflow: clip.firstChild.scrollWidth - clip.clientWidth,
    shift: clip.style.getPropertyValue("--marquee-shift"), time: clip.style.getPropertyValue("--marquee-time") }));
  assert.equal(marquee.shift, `${marquee.overflow}px`);
  assert.equal(marquee.time, `${Math.max(4, marquee.overflow / 20 + 2)}s`);
  assert.ok(await page.locator('.tile[data-capability="302"] .tile-control').isHidden(), "a read-only printer gets no strip");

  await strip.locator('[data-action="media.mute"]').click();
  await until(() => posts(view).length === 1, "the action");
  await page.waitForFunction(() => [...document.querySelectorAll('.tile[data-capability="301"] .control-action')].every((b) => b.disabled));
  await strip.locator('[data-action="media.play"]').click({ force: true });
  await page.evaluate(() => runControl("301", "media.play", {}));
  view.states[301] = speaker({ state_revision: "r2", summary: { state: "playing", source: "x", mute: true } });
  release();
  await page.waitForFunction(() => document.querySelector('.tile [data-action="media.mute"]')?.classList.contains("success"));
  assert.equal(posts(view).length, 1);
  assert.deepEqual(JSON.parse(posts(view)[0].body), { expected_revision: "r1", parameters: { mute: true }, confirmed: false });
  const mute = strip.locator('[data-action="media.mute"]');
  assert.equal(await mute.getAttribute("aria-label"), "取消静音");
  assert.equal(await mute.getAttribute("aria-pressed"), "true");
  await page.waitForFunction(() => !document.querySelector('.tile [data-action="media.mute"]')?.classList.contains("success"));
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  await view.finish();
});

test("ledger panels: confirmation, open addresses, facts, stale states and refusals", async () => {
  const answers = [];
  const view = await controlPage({
    async before(page, context) {
      await context.route(/\/api\/capabilities\/30\d\/actions\//, (route) => route.fulfill(answers.shift()));
    },
  });
  const { page } = view;
  // The panels' words come with the locale, which may follow the state.
  await page.waitForFunction(() => state.capabilities.length > 10 && localeApplied);
  await page.click("#count");
  const panel = (id) => page.locator(`.control-panel[data-capability="${id}"]`);
  await panel("302").locator(".control-action").waitFor();
  assert.equal(await panel("302").locator(".control-label").textContent(), "空闲");
  assert.equal(await panel("302").locator(".control-facts").textContent(), "型号 LaserJet · 排队任务 2");

  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    if (dialogs.length === 1) dialog.dismiss();
    else dialog.accept();
  });
  await panel("302").locator('[data-action="printer.open_queue"]').click();
  assert.equal(posts(view).length, 0, "a refused confirmation sends nothing");
  answers.push(json({ open_url: "http://10.0.0.3:631/jobs" }));
  await panel("302").locator('[data-action="printer.open_queue"]').click();
  await page.waitForFunction(() => window.openedWindows.length === 1);
  assert.deepEqual(dialogs, ["要执行「打印队列」吗？", "要执行「打印队列」吗？"]);
  assert.deepEqual(JSON.parse(posts(view)[0].body), { expected_revision: "p1", parameters: {}, confirmed: true });
  assert.deepEqual(await page.evaluate(() => window.openedWindows[0]), ["http://10.0.0.3:631/jobs", "_blank", "noopener"]);

  const cases = [
    ["stale", { status: 409, contentType: "application/json", body: JSON.stringify({ error: "stale_state", message: "m",
      state: speaker({ state_revision: "r3", summary: { state: "paused" } }) }) }, "设备状态已变化，请重试", "已暂停"],
    ["refused", { status: 504, contentType: "application/json", body: '{"error":"timeout","message":"m"}' }, "设备拒绝了：设备响应超时", null],
    ["no code", { status: 500, contentType: "application/json", body: "{}" }, "设备拒绝了：无法读懂设备的回应", null],
  ];
  for (const [name, answer, notice, label] of cases) {
    // The read after an error brings what the device says now.
    if (label) view.states[301] = speaker({ state_revision: "r3", summary: { state: "paused" } });
    const sent = posts(view).length;
    const reads = view.reads.length;
    answers.push(answer);
    await panel("301").locator('[data-action="media.pause"]').click();
    // Other reads (a poll, the last case's read) may land first: wait for this answer's notice.
    await until(async () => (await toastText(page)) === notice, `${name}: the notice`);
    await until(() => view.reads.length > reads, `${name}: a read after the error`);
    assert.equal(posts(view).length, sent + 1, name);
    if (label) await until(async () => (await panel("301").locator(".control-label").textContent()) === label, `${name}: the label`);
  }
  await view.finish();
});

test("a held volume slider is not redrawn by reads or state loads", async () => {
  const view = await controlPage();
  const { page } = view;
  await page.waitForFunction(() => state.capabilities.length > 10 && localeApplied);
  await page.click("#count");
  const range = page.locator('.control-panel[data-capability="301"] input[type=range]');
  await range.waitFor();
  assert.deepEqual(await range.evaluate((r) => [r.min, r.max, r.step, r.value]), ["0", "100", "1", "30"]);
  assert.deepEqual(await page.locator('.control-panel[data-capability="301"] select option').allTextContents(), ["—", "Radio", "<b>TV</b>"]);
  await range.focus();
  await range.evaluate((r) => { r.dataset.marker = "held"; });
  const volume = speaker({ state_revision: "r9" });
  volume.actions[4].parameters[0].current = 60;
  view.states[301] = volume;
  await page.evaluate(() => refreshControl("301"));
  await page.evaluate(() => load());
  await sleep(300);
  assert.equal(await range.evaluate((r) => r.dataset.marker), "held");
  await page.focus("#ledger-search");
  await page.waitForFunction(() => document.querySelector('.control-panel[data-capability="301"] input[type=range]').value === "60");
  await view.finish();
});

test("grants: a switch for authorized clients, a mark for others; a refusal changes nothing", async () => {
  let refuse = true;
  const view = await controlPage({
    async before(page, context) {
      await context.route(/\/api\/capabilities\/303\/control\/grant$/, (route) => route.fulfill(refuse
        ? { status: 403, contentType: "application/json", body: '{"error":"unauthorized","message":"m"}' } : json({ granted: true })));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => state.capabilities.length > 10 && localeApplied);
  await page.click("#count");
  const tv = page.locator('.control-panel[data-capability="303"]');
  await tv.locator(".control-grant").waitFor();
  assert.equal(await tv.locator(".control-grant").getAttribute("aria-label"), "开启对这个服务的控制");
  assert.equal(await tv.locator(".control-label").textContent(), "控制已关闭");
  assert.equal(await tv.locator(".control-action").count(), 0);

  await tv.locator(".control-grant").click();
  await page.waitForFunction(() => document.querySelector("#toast .toast-text")?.textContent === "设备拒绝了：没有权限");
  assert.equal(await tv.locator(".control-grant").getAttribute("aria-label"), "开启对这个服务的控制");
  assert.ok(!view.reads.includes("303"));

  refuse = false;
  await tv.locator(".control-grant").click();
  await until(() => view.reads.includes("303"), "a read after switching on");
  await page.waitForFunction(() => document.querySelector('.control-panel[data-capability="303"] .control-grant')
    ?.getAttribute("aria-pressed") === "true");
  await view.finish();

  const outsider = await controlPage({ authorized: false });
  await outsider.page.waitForFunction(() => state.capabilities.length > 10 && localeApplied);
  await outsider.page.click("#count");
  const mark = (id) => outsider.page.locator(`.control-panel[data-capability="${id}"] .control-grant`);
  await mark("303").waitFor();
  assert.equal(await mark("303").getAttribute("aria-label"), "这台电脑不在控制白名单里");
  assert.equal(await mark("301").getAttribute("aria-label"), "可控制");
  assert.equal(await outsider.page.locator('.control-panel[data-capability="303"] .control-label').textContent(), "这台电脑不能控制设备");
  await outsider.finish();
});
