import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, fixtureState, json, recordOpens } from "../harness.mjs";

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

async function fixturePage(changes = {}, options = {}) {
  return openPage(browser, server, Object.assign({
    async before(page, context) {
      await recordOpens(page);
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState(changes))));
      if (options.before) await options.before(page, context);
    },
  }));
}

const groups = (page) => page.$$eval("#groups .group", (sections) => sections.map((s) => ({
  group: s.dataset.group,
  chips: [...s.querySelectorAll(".chip-label")].map((label) => label.textContent),
})));

test("devices fall into groups with menus, fresh marks, colocations and bookmarks", async () => {
  const view = await fixturePage();
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#groups .group").length > 0);
  assert.deepEqual(await groups(page), [
    { group: "storage", chips: ['<img src=x onerror="window.__hacked=1">'] },
    { group: "development", chips: ["Big NAS"] },
    { group: "network", chips: ["Photos"] },
    { group: "external", chips: ["Wiki $& notes"] },
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll("#groups img[src=x]").length), 0);
  assert.equal(await page.textContent("#count"), "6 台设备 · 9 个服务");
  assert.ok(await page.isHidden("#empty"));
  assert.equal(await page.textContent("#available .fold-head .fold-count"), "4");
  assert.ok(await page.isVisible("#recent"));
  assert.deepEqual(await page.locator("#recent-list .chip-label").allTextContents(), ['<img src=x onerror="window.__hacked=1">']);

  const hostile = page.locator('.device[data-entity="2"]');
  assert.equal(await hostile.locator(".caret").textContent(), "▾");
  assert.equal(await hostile.locator(".fresh").getAttribute("data-tip"), "新：_afpovertcp._tcp");
  await hostile.locator(".chip").click();
  assert.equal(await hostile.locator(".chip").getAttribute("aria-expanded"), "true");
  assert.deepEqual(await hostile.locator(".menu-row .menu-open span:last-child").allTextContents(), ["SMB · files", "SSH · shell"]);
  await page.locator("h1").click();
  assert.ok(await page.locator('.device[data-entity="2"] .device-menu').isHidden());
  await page.locator('.device[data-entity="2"] .chip').click();
  await page.keyboard.press("Escape");
  assert.ok(await page.locator('.device[data-entity="2"] .device-menu').isHidden());

  const nas = page.locator('.device[data-entity="4"]');
  await nas.locator(".chip").click();
  assert.deepEqual(await nas.locator(".menu-row .menu-open").evaluateAll((rows) => rows.map((r) => r.getAttribute("aria-label"))),
    ["HTTP · nas-a", "SSH · nas-b"]);
  await view.finish("browse");
});

test("one allowed service opens on the first click; a bookmark opens its own address", async () => {
  const view = await fixturePage();
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#groups .group").length > 0);
  await page.locator('.device[data-entity="1"] .chip').click();
  await page.locator('[data-group="external"] .chip').click();
  while (!view.requests.some((r) => r.path === "/api/bookmarks/7/open") || !view.requests.some((r) => r.path === "/api/launches")) {
    await new Promise((done) => setTimeout(done, 20));
  }
  assert.deepEqual(await page.evaluate(() => window.opened), ["http://10.0.0.1:8080/ _blank noopener", "POST /api/launches",
    "https://wiki.example/start _blank noopener"]);
  const launch = view.requests.find((r) => r.path === "/api/launches");
  assert.deepEqual(JSON.parse(launch.body), { capability_id: "101", scheme: "http" });
  await view.finish();
});

test("nothing allowed shows the discovery note; folds survive a reload; bad folds fold nothing", async () => {
  const state = fixtureState();
  for (const capability of state.capabilities) capability.presence = "absent";
  const view = await fixturePage({ capabilities: state.capabilities, bookmarks: [], recent: [{ capability_id: "601", scheme: "http", name: "x", policy: "ask" }] });
  const { page } = view;
  await page.waitForFunction(() => revision === 5 && localeApplied);
  assert.equal(await page.textContent("#empty"), "正在发现周围的服务…");
  assert.ok(await page.isVisible("#empty"));
  assert.equal(await page.textContent("#available .fold-head .fold-count"), "");
  assert.ok(await page.isVisible("#recent"));
  assert.equal(await page.locator("#recent-list .chip").count(), 0);

  await page.click('.fold-head[data-fold="recent"]');
  assert.equal(await page.evaluate(() => localStorage.getItem("karvo.fold")), '["recent"]');
  await page.reload();
  await page.waitForFunction(() => revision === 5 && localeApplied);
  assert.equal(await page.getAttribute('.fold-head[data-fold="recent"]', "aria-expanded"), "false");
  assert.ok(await page.locator("#recent").evaluate((s) => s.classList.contains("folded")));
  await page.evaluate(() => localStorage.setItem("karvo.fold", "{not json"));
  await page.reload();
  await page.waitForFunction(() => revision === 5 && localeApplied);
  assert.equal(await page.getAttribute('.fold-head[data-fold="recent"]', "aria-expanded"), "true");
  await view.finish();
});
