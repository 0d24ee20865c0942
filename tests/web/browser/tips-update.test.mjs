import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, fixtureState, json, locale } from "../harness.mjs";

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

// The count once it has stopped moving.
async function settled(count) {
  for (let value = count(); ; ) {
    await sleep(300);
    const next = count();
    if (next === value) return value;
    value = next;
  }
}

const offer = (changes = {}) => Object.assign({ version: "2.0.0", phase: "available", ignored: false, automatic: true }, changes);

async function cornerPage(world, options = {}) {
  const view = await openPage(browser, server, {
    async before(page, context) {
      if (options.clock) await page.clock.install();
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState(Object.assign({ version: "1.0.0" }, world())))));
      if (options.en) await context.route(`${server.url}/api/projections/start-page/locale`, (route) => route.fulfill(json(locale("en"))));
      if (options.before) await options.before(page, context);
    },
  });
  // Under an installed clock the page's own timers stand still: poll from here.
  // The corner draws its words once the locale is there too.
  await until(() => view.page.evaluate(() => state.version === "1.0.0" && localeApplied), "the state");
  // The world stream's first frame loads the state again, which would repaint over what a test
  // has just done: start once that second load is in.
  await until(() => view.requests.filter((r) => r.method === "GET" && r.path === "/api/state").length >= 2, "the stream's load");
  await sleep(100);
  if (options.en) await until(() => view.page.evaluate(() => document.documentElement.lang === "en"), "the locale");
  return view;
}

test("the bell counts known tips; a dismissal takes the answer, a failed one re-enables silently", async () => {
  let fail = true;
  const view = await cornerPage(() => ({ tips: [{ id: "discover", until: null }, { id: "someday", until: null }] }), {
    async before(page, context) {
      await context.route(`${server.url}/api/tips/discover/dismiss`, (route) => route.fulfill(fail
        ? { status: 500, contentType: "application/json", body: '{"error":"disk"}' } : json({ tips: [{ id: "someday" }] })));
    },
  });
  const { page } = view;
  await page.waitForSelector("#tips-open:not([hidden])");
  assert.equal(await page.getAttribute("#tips-open", "aria-label"), "功能推荐（1）");
  assert.equal(await page.textContent("#tips-count"), "1");
  await page.click("#tips-open");
  assert.equal(await page.getAttribute("#tips-open", "aria-expanded"), "true");
  assert.deepEqual(await page.$$eval("#tips-list li", (items) => items.map((item) => item.dataset.tipId)), ["discover"]);
  assert.equal(await page.textContent("#tips-list strong"), "找到更多局域网服务");

  const dismiss = page.locator("#tips-list .icon-button");
  await dismiss.click();
  await until(() => view.requests.some((r) => r.path === "/api/tips/discover/dismiss"), "the dismissal");
  await page.waitForFunction(() => !document.querySelector("#tips-list .icon-button").disabled);
  assert.ok(await page.isVisible("#tips-panel"));
  assert.equal(await page.locator("#toast:not([hidden])").count(), 0);

  fail = false;
  await dismiss.click();
  await page.waitForSelector("#tips-open", { state: "hidden" });
  assert.ok(await page.isHidden("#tips-panel"));
  await view.finish();
});

test("the update icon and panel follow the offer", async () => {
  let current = offer();
  const view = await cornerPage(() => ({ update: current }), { en: true });
  const { page } = view;
  const show = async (next) => {
    current = next;
    await page.evaluate(() => load());
    await page.waitForFunction((want) => JSON.stringify(state.update) === want, JSON.stringify(next));
  };
  const cases = [
    ["ignored", offer({ ignored: true }), null],
    ["ignored but installing", offer({ ignored: true, phase: "installing" }), { label: "KARVO 2.0.0 is available · Installing",
      busy: true, failed: false, progress: true, note: "The download is checked", install: "Upgrade and restart", installHidden: false }],
    ["failed checksum", offer({ phase: "failed", error: "checksum" }), { label: "KARVO 2.0.0 is available · Upgrade failed: checksum mismatch",
      busy: false, failed: true, progress: false, note: "Upgrade failed: checksum mismatch", install: "Try again", installHidden: false }],
    ["failed unknown", offer({ phase: "failed", error: "gremlins" }), { label: "KARVO 2.0.0 is available · Upgrade failed: unknown error",
      busy: false, failed: true, progress: false, note: "Upgrade failed: unknown error", install: "Try again", installHidden: false }],
    ["development build", offer({ automatic: false }), { label: "KARVO 2.0.0 is available", busy: false, failed: false,
      progress: false, note: "This is a development build", install: "Upgrade and restart", installHidden: true }],
  ];
  await page.waitForSelector("#update-open:not([hidden])");
  await page.click("#update-open");
  for (const [name, next, want] of cases) {
    await show(next);
    if (!want) {
      assert.ok(await page.isHidden("#update-open"), name);
      assert.ok(await page.isHidden("#update-panel"), `${name}: the panel closes`);
      await show(offer());
      await page.click("#update-open");
      continue;
    }
    assert.equal(await page.getAttribute("#update-open", "aria-label"), want.label, name);
    assert.deepEqual(await page.$eval("#update-open", (b) => [b.classList.contains("busy"), b.classList.contains("failed")]),
      [want.busy, want.failed], name);
    assert.equal(await page.isVisible("#update-progress"), want.progress, name);
    assert.ok((await page.textContent("#update-note")).startsWith(want.note), name);
    assert.equal(await page.$eval("#update-note", (n) => n.classList.contains("update-failed")), want.failed, name);
    if (want.failed) assert.equal(await page.$eval("#update-note", (n) => getComputedStyle(n).color), "rgb(210, 59, 59)", name);
    assert.equal(await page.textContent("#update-install"), want.install, name);
    assert.equal(await page.isHidden("#update-install"), want.installHidden, name);
    assert.equal(await page.isVisible("#update-manual"), want.installHidden, name);
    assert.equal(await page.isDisabled("#update-ignore"), want.busy, name);
  }
  assert.equal(await page.getAttribute("#update-manual", "href"), "https://releases.karvo.invalid");
  assert.equal(await page.getAttribute("#update-manual", "rel"), "noopener noreferrer");
  await view.finish();
});

test("ignoring sends the version; a failure changes nothing; a refused install shows as failed", async () => {
  let ignoreFails = true;
  const view = await cornerPage(() => ({ update: offer() }), {
    en: true,
    async before(page, context) {
      await context.route(`${server.url}/api/update/ignore`, (route) => route.fulfill(ignoreFails
        ? { status: 500, contentType: "application/json", body: '{"error":"x","message":"m"}' } : json({ update: offer({ ignored: true }) })));
      await context.route(`${server.url}/api/update/install`, (route) => route.fulfill({ status: 409, contentType: "application/json",
        body: '{"error":"busy","message":"m"}' }));
    },
  });
  const { page } = view;
  await page.click("#update-open");
  await page.click("#update-install");
  await page.waitForFunction(() => document.getElementById("update-open").classList.contains("failed"));
  assert.equal(await page.textContent("#update-note"), "Upgrade failed: an upgrade is already running");
  await page.click("#update-ignore");
  await until(() => view.requests.filter((r) => r.path === "/api/update/ignore").length === 1, "the ignore");
  await sleep(100);
  assert.ok(await page.isVisible("#update-open"));
  ignoreFails = false;
  await page.click("#update-ignore");
  await page.waitForSelector("#update-open", { state: "hidden" });
  assert.deepEqual(view.requests.filter((r) => r.path === "/api/update/ignore").map((r) => JSON.parse(r.body)),
    [{ version: "2.0.0" }, { version: "2.0.0" }]);
  await view.finish();
});

test("after an accepted install the page watches once a second: a new version reloads it", async () => {
  let served = 0;
  const view = await cornerPage(() => ({ update: offer() }), {
    clock: true,
    async before(page, context) {
      await context.route(`${server.url}/api/update/install`, (route) => route.fulfill({ status: 202, contentType: "application/json",
        body: JSON.stringify({ update: offer({ phase: "downloading" }) }) }));
      await context.route(`${server.url}/api/update`, (route) => {
        served += 1;
        route.fulfill(json(served < 3 ? { version: "1.0.0", update: offer({ phase: "installing" }) } : { version: "2.0.0", update: null }));
      });
    },
  });
  const { page } = view;
  await page.click("#update-open");
  await page.click("#update-install");
  await until(() => page.evaluate(() => document.getElementById("update-open").classList.contains("busy")), "busy");
  const loads = () => view.requests.filter((r) => r.path === "/").length;
  assert.equal(loads(), 1);
  for (let tick = 0; tick < 3; tick += 1) {
    await page.clock.runFor(1000);
    await until(() => served > tick || loads() > 1, `poll ${tick + 1}`);
  }
  await until(() => loads() === 2, "the reload");
  await view.finish();
});

test("a watch against an unreachable server ends after five minutes and keeps the phase", async () => {
  const view = await cornerPage(() => ({ update: offer() }), {
    clock: true,
    async before(page, context) {
      await context.route(`${server.url}/api/update/install`, (route) => route.fulfill({ status: 202, contentType: "application/json",
        body: JSON.stringify({ update: offer({ phase: "restarting" }) }) }));
      await context.route(`${server.url}/api/update`, (route) => route.abort());
    },
  });
  const { page } = view;
  await page.click("#update-open");
  await page.click("#update-install");
  await until(() => page.evaluate(() => document.getElementById("update-open").classList.contains("busy")), "busy");
  const polls = () => view.requests.filter((r) => r.path === "/api/update").length;
  await page.clock.runFor(3000);
  await until(() => polls() >= 3, "three polls");
  await page.clock.runFor(5 * 60 * 1000);
  // The fake clock starts the five minutes' polls at once; their requests arrive as the browser
  // gets to them, which takes a while on a loaded machine.
  await until(() => polls() >= 290, "the polls of five minutes");
  const after = await settled(polls);
  assert.ok(after <= 302, `${after} polls in five minutes`);
  await page.clock.runFor(10_000);
  await sleep(300);
  assert.equal(polls(), after);
  assert.ok(await page.evaluate(() => document.getElementById("update-open").classList.contains("busy")));
  assert.equal(await page.getAttribute("#update-open", "aria-label"), "KARVO 2.0.0 可以升级 · 正在重启");
  await view.finish();
});
