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

// The fixture world whose first service is a manual entry with the given observation id.
function editorWorld(observation = "o1") {
  const base = fixtureState();
  base.capabilities = base.capabilities.map((capability) => capability.id === "101" ? Object.assign({}, capability, {
    original_name: "Photos", manual: { origin: "manual", observation_id: observation, url: "http://10.0.0.1:8080/", follow: true,
      host: { mode: "entity" } } }) : capability);
  return base;
}

async function editorPage(options = {}) {
  let observation = "o1";
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(editorWorld(observation))));
      if (options.before) await options.before(page, context);
    },
  });
  view.observation = (next) => { observation = next; };
  // The editors' notes are the locale's texts: on a busy machine they can come after the state.
  await view.page.waitForFunction(() => state.capabilities.length > 5 && localeApplied);
  return view;
}

const paste = (page, value) => page.evaluate((text) => {
  const box = document.getElementById("entry-url");
  box.value = "";
  box.dispatchEvent(new Event("paste"));
  box.value = text;
  box.dispatchEvent(new Event("input", { bubbles: true }));
}, value);
const parts = (page) => page.evaluate(() => [document.getElementById("entry-scheme").value,
  document.getElementById("entry-url").value, document.getElementById("entry-port").value, entryAddress()]);

test("address parts: schemes, ports, brackets and the port box", async () => {
  const view = await editorPage();
  const { page } = view;
  await page.evaluate(() => openEntry(null));
  const cases = [
    ["https://127.0.0.2:8443/admin", ["https", "127.0.0.2/admin", "8443", "https://127.0.0.2:8443/admin"]],
    ["CIFS://nas/share", ["smb", "nas/share", "", "smb://nas/share"]],
    ["[fe80::1]:2222/x?y", ["smb", "[fe80::1]/x?y", "2222", "smb://[fe80::1]:2222/x?y"]],
    ["fe80::1:2222", ["smb", "fe80::1:2222", "", "smb://fe80::1:2222"]],
    ["ssh://me@box:2200", ["ssh", "me@box", "2200", "ssh://me@box:2200"]],
    ["//host/path", ["ssh", "//host/path", "", "ssh://host/path"]],
  ];
  for (const [typed, want] of cases) {
    await page.fill("#entry-port", "");
    await paste(page, typed);
    assert.deepEqual(await parts(page), want, typed);
  }
  await page.fill("#entry-port", "");
  await page.locator("#entry-port").pressSequentially("12a345678");
  assert.equal(await page.inputValue("#entry-port"), "12345");
  await page.selectOption("#entry-scheme", "vnc");
  assert.equal(await page.getAttribute("#entry-port", "placeholder"), "5900");
  await view.finish();
});

test("a new entry hands unsupported schemes and fragments over before any check; an edited one keeps them", async () => {
  const view = await editorPage({
    async before(page, context) {
      await context.route(`${server.url}/api/bookmarks/inspect`, (route) => route.fulfill(json({ scheme: "tftp", reachable: null })));
      await context.route(`${server.url}/api/inspect`, (route) => route.fulfill({ status: 400, contentType: "application/json",
        body: '{"error":"bad_url","message":"不是可用的地址"}' }));
    },
  });
  const { page } = view;
  const cases = [
    ["tftp://boot/x", "tftp://boot/x", "页面换了协议"],
    ["nas/share#top", "http://nas/share#top", "已去掉 # 之后的部分"],
  ];
  for (const [typed, carried, note] of cases) {
    await page.evaluate(() => openEntry(null));
    await page.fill("#entry-name", "Boot");
    await page.fill("#entry-url", typed);
    await page.press("#entry-url", "Tab");
    await page.waitForSelector("#bookmark-panel:not([hidden])");
    assert.ok(await page.isHidden("#entry-panel"), typed);
    assert.equal(await page.inputValue("#bookmark-url"), carried, typed);
    assert.equal(await page.inputValue("#bookmark-name"), "Boot", typed);
    assert.equal(await page.textContent("#bookmark-switched span"), note, typed);
    await page.click("#bookmark-close");
  }
  assert.equal(view.requests.filter((r) => r.path === "/api/inspect").length, 0);

  await page.evaluate(() => openEntry("101"));
  await page.fill("#entry-url", "tftp://boot/x");
  await page.click("#entry-inspect");
  await until(() => view.requests.some((r) => r.path === "/api/inspect"), "the check");
  assert.ok(await page.isVisible("#entry-panel"));
  await page.waitForSelector("#entry-report.entry-report-error");
  assert.equal(await page.getAttribute("#entry-report", "role"), "alert");
  assert.equal(await page.getAttribute("#entry-url", "aria-invalid"), "true");
  assert.ok(await page.$eval("#entry-url", (box) => box.closest(".field-line").classList.contains("invalid")));
  await page.locator("#entry-url").pressSequentially("y");
  assert.equal(await page.getAttribute("#entry-url", "aria-invalid"), null);
  await view.finish();
});

test("only the newest check counts; other errors go to the error line", async () => {
  const held = [];
  const view = await editorPage({
    async before(page, context) {
      await context.route(`${server.url}/api/inspect`, (route) => held.push(route));
    },
  });
  const { page } = view;
  await page.evaluate(() => openEntry(null));
  await paste(page, "10.0.0.9:8080");
  await page.click("#entry-inspect");
  await page.evaluate(() => { document.getElementById("entry-port").value = ""; });
  await paste(page, "10.0.0.8");
  await page.click("#entry-inspect");
  await until(() => held.length === 2, "two checks");
  assert.deepEqual(held.map((route) => JSON.parse(route.request().postData())), [{ url: "http://10.0.0.9:8080" }, { url: "http://10.0.0.8" }]);
  await held[1].fulfill(json({ target_class: "lan", reachable: true, status: 200, title: "Second", scheme: "http",
    host: { suggested: "entity", entity_id: "4", entity_name: "nas-a" } }));
  await page.waitForFunction(() => /HTTP 200/.test(document.getElementById("entry-report").textContent));
  await held[0].fulfill(json({ target_class: "lan", reachable: false, error: "refused", title: "First", scheme: "ssh" }));
  await sleep(200);
  assert.equal(await page.textContent("#entry-report span"), "局域网 · HTTP 200");
  assert.equal(await page.inputValue("#entry-name"), "Second");
  assert.equal(await page.textContent("#entry-host-detail"), "已在网络中找到");
  view.requests.length = 0;
  await page.click("#entry-inspect");
  await until(() => held.length === 3, "a third check");
  await held[2].fulfill({ status: 500, contentType: "application/json", body: '{"error":"internal","message":"内部错误"}' });
  await page.waitForSelector("#entry-error:not([hidden])");
  assert.equal(await page.textContent("#entry-error"), "内部错误");
  assert.ok(await page.isHidden("#entry-report"));
  await view.finish();
});

test("saving: bodies of new and edited entries, a conflict refills, a bookmark answer hands over", async () => {
  const saves = [];
  const answers = [];
  const view = await editorPage({
    async before(page, context) {
      await context.route(/\/api\/manual-entries(\/.*)?$/, (route) => {
        saves.push({ method: route.request().method(), path: new URL(route.request().url()).pathname, body: JSON.parse(route.request().postData() || "null") });
        route.fulfill(answers.shift());
      });
      await context.route(`${server.url}/api/bookmarks/inspect`, (route) => route.fulfill(json({ scheme: "https", reachable: true, status: 200 })));
    },
  });
  const { page } = view;
  await page.evaluate(() => openEntry(null));
  await paste(page, "https://127.0.0.2:8443/admin");
  await page.fill("#entry-name", "Admin");
  answers.push(json({ capability_id: "999" }));
  await page.click("#entry-save");
  await page.waitForSelector("#entry-panel", { state: "hidden" });
  assert.deepEqual(saves[0], { method: "POST", path: "/api/manual-entries",
    body: { url: "https://127.0.0.2:8443/admin", name: "Admin", host: { mode: "auto" }, follow: true } });

  await page.evaluate(() => openEntry("101"));
  assert.deepEqual(await parts(page), ["http", "10.0.0.1/", "8080", "http://10.0.0.1:8080/"]);
  assert.equal(await page.inputValue("#entry-name"), "Photos");
  await page.selectOption("#entry-kind", "administration");
  answers.push({ status: 409, contentType: "application/json", body: '{"error":"conflict","message":"m"}' });
  view.observation("o2");
  await page.click("#entry-save");
  await page.waitForFunction(() => document.getElementById("entry-error").textContent === "这个服务已在别处修改，请重新打开查看");
  assert.deepEqual(saves[1], { method: "PUT", path: "/api/manual-entries/o1", body: { url: "http://10.0.0.1:8080/",
    name: "Photos", kind: "administration", host: { mode: "keep" }, follow: true } });
  answers.push(json({ capability_id: "101" }));
  await page.click("#entry-save");
  await until(() => saves.length === 3, "the second save");
  assert.equal(saves[2].path, "/api/manual-entries/o2");
  assert.deepEqual(saves[2].body.host, { mode: "keep" });
  await page.waitForSelector("#entry-panel", { state: "hidden" });

  await page.evaluate(() => openEntry(null));
  await paste(page, "example.org");
  answers.push({ status: 400, contentType: "application/json", body: '{"error":"use_bookmark","message":"m"}' });
  await page.click("#entry-save");
  await page.waitForSelector("#bookmark-panel:not([hidden])");
  assert.equal(await page.textContent("#bookmark-switched span"), "页面在另一个网站上");
  assert.equal(await page.inputValue("#bookmark-url"), "http://example.org");
  await view.finish();
});

test("bookmarks: a duplicate is marked, the icon goes only with its own address, a new save toasts", async () => {
  let inspect = json({ scheme: "https", reachable: true, status: 200, existing: { id: "7", name: "Wiki $& notes" }, title: "Wiki" });
  const view = await editorPage({
    async before(page, context) {
      await context.route(`${server.url}/api/bookmarks/inspect`, (route) => route.fulfill(inspect));
    },
  });
  const { page } = view;
  await page.click("#count");
  await page.locator('tr[data-bookmark="7"] .cap-actions button', { hasText: "编辑" }).click();
  await page.waitForSelector("#bookmark-panel:not([hidden])");
  assert.equal(await page.inputValue("#bookmark-url"), "https://wiki.example/start");
  assert.ok(await page.isVisible("#bookmark-remove"));
  await page.click("#bookmark-close");

  await page.evaluate(() => openBookmark(null));
  await page.fill("#bookmark-url", "https://wiki.example/start");
  await page.click("#bookmark-inspect");
  await page.waitForFunction(() => /已经有书签/.test(document.getElementById("bookmark-report").textContent));
  assert.equal(await page.textContent("#bookmark-report span"), "HTTP 200 · 没有找到图标 · 这个地址已经有书签了");
  assert.equal(await page.locator("#bookmark-report .report-mark.bad").count(), 1);
  assert.equal(await page.getAttribute("#bookmark-url", "aria-invalid"), "true");
  assert.equal(await page.inputValue("#bookmark-name"), "Wiki");

  inspect = json({ scheme: "http", reachable: true, status: 200, icon: "abc123", icon_origin: "page", title: "Printer" });
  await page.fill("#bookmark-url", "http://printer.example/");
  await page.click("#bookmark-inspect");
  await page.waitForSelector("#bookmark-report .bookmark-preview");
  await page.fill("#bookmark-name", "Printer $& co");
  await page.click("#bookmark-save");
  await page.waitForFunction(() => document.querySelector("#toast .toast-text")?.textContent === "书签已保存");
  const saved = view.requests.find((r) => r.method === "POST" && r.path === "/api/bookmarks");
  assert.deepEqual(JSON.parse(saved.body), { url: "http://printer.example/", name: "Printer $& co", icon: "abc123" });

  await page.evaluate(() => openBookmark(null));
  await page.fill("#bookmark-url", "http://printer.example/");
  await page.click("#bookmark-inspect");
  await page.waitForSelector("#bookmark-report .bookmark-preview");
  await page.fill("#bookmark-url", "http://printer.example/other");
  await page.click("#bookmark-save");
  await until(() => view.requests.filter((r) => r.method === "POST" && r.path === "/api/bookmarks").length === 2, "the second save");
  const second = view.requests.filter((r) => r.method === "POST" && r.path === "/api/bookmarks")[1];
  assert.equal(JSON.parse(second.body).icon, undefined);
  await view.finish();
});

test("withdrawing from the ledger asks first; a failure toasts, success reloads", async () => {
  let status = 500;
  const view = await editorPage({
    async before(page, context) {
      await context.route(/\/api\/manual-entries\/o1$/, (route) => route.fulfill(status === 200 ? json({}) :
        { status, contentType: "application/json", body: '{"error":"storage","message":"写不进去"}' }));
    },
  });
  const { page } = view;
  await page.click("#count");
  const remove = page.locator('tr[data-entity="1"] .cap-actions .danger');
  await remove.click();
  await page.click(".confirm-box .confirm-cancel");
  assert.equal(view.requests.filter((r) => r.method === "DELETE").length, 0);
  await remove.click();
  assert.equal(await page.textContent(".confirm-box h2"), "要移除这个服务吗？");
  await page.click(".confirm-box .danger");
  await page.waitForFunction(() => document.querySelector("#toast .toast-text")?.textContent === "写不进去");
  status = 200;
  const loads = view.requests.filter((r) => r.path === "/api/state").length;
  await remove.click();
  await page.click(".confirm-box .danger");
  await until(() => view.requests.filter((r) => r.path === "/api/state").length > loads, "a state load");
  assert.equal(view.requests.filter((r) => r.method === "DELETE").length, 2);
  await view.finish();
});
