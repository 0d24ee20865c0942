import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, fixtureState, json, recordOpens } from "../harness.mjs";

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launch();
  for (const [label, endpoint] of [["nas", "smb://127.0.0.2:445/share"], ["box", "ssh://127.0.0.3:2222"]]) {
    const answer = await server.api("POST", "/api/observations/manual", { label, endpoint });
    assert.ok(answer.status < 300, `${answer.status} ${answer.text}`);
  }
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const resolves = (view) => view.requests.filter((r) => r.path.startsWith("/api/resolve"));

test("typing on the page searches; suggestions, Escape, debounce and Enter", async () => {
  const view = await openPage(browser, server, { async before(page) { await recordOpens(page); await page.clock.install(); } });
  const { page } = view;
  await page.waitForFunction(() => revision > 0 && stateRequest >= 2);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 3_000);
  await page.locator("body").press("s");
  await page.keyboard.press("f");
  assert.equal(await page.inputValue("#q"), "sf");
  const suggested = await page.locator("#search-suggest-list .hint-row .primary").allTextContents();
  assert.equal(suggested[0], "SFTP");
  assert.ok(suggested.length <= 4);
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#q"), "");
  assert.ok(await page.isHidden("#search-overlay"));

  const before = resolves(view).length;
  await page.keyboard.type("smb");
  await page.clock.runFor(60);
  await page.waitForFunction(() => document.querySelectorAll("#search-list .result").length > 0);
  assert.equal(resolves(view).length - before, 1);
  assert.equal(resolves(view).at(-1).path, "/api/resolve?q=smb");

  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.opened.length >= 2);
  assert.deepEqual(await page.evaluate(() => window.opened),
    ["smb://127.0.0.2/share _blank noopener", "POST /api/launches"]);
  while (!view.requests.some((r) => r.path === "/api/launches")) await new Promise((done) => setTimeout(done, 20));
  const launch = view.requests.find((r) => r.path === "/api/launches");
  assert.deepEqual(Object.keys(JSON.parse(launch.body)), ["capability_id", "scheme"]);
  await view.finish("search-smb");
});

test("an older resolve answer is dropped and a stale one is searched again", async () => {
  const held = [];
  const view = await openPage(browser, server, {
    async before(page, context) {
      // A fixed state and no world events: a reload would search again and make the held
      // answers obsolete, which a busy machine's own discovery can cause at any moment.
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState({ revision: 7 }))));
      await context.route(`${server.url}/api/events`, (route) => route.abort());
      await context.route(`${server.url}/api/resolve*`, (route) => held.push(route));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => revision === 7);
  const hit = (name) => ({ capability_id: "x", entity_id: "y", name, entity_name: name, kind: "file-access", scheme: "smb", launchable: true });
  await page.focus("#q");
  await page.keyboard.type("a");
  while (held.length < 1) await new Promise((done) => setTimeout(done, 20));
  await page.keyboard.type("b");
  while (held.length < 2) await new Promise((done) => setTimeout(done, 20));
  const local = await page.evaluate(() => revision);
  await held[1].fulfill(json({ revision: local - 1, query: "ab", hits: [hit("newer")] }));
  await page.waitForFunction(() => document.querySelector("#search-list .result .primary")?.textContent === "newer");
  await held[0].fulfill(json({ revision: local, query: "a", hits: [hit("older")] }));
  while (held.length < 3) await new Promise((done) => setTimeout(done, 20));
  assert.equal(new URL(held[2].request().url()).search, "?q=ab");
  await held[2].fulfill(json({ revision: local, query: "ab", hits: [hit("fresh")] }));
  await page.waitForFunction(() => document.querySelector("#search-list .result .primary")?.textContent === "fresh");
  await view.finish();
});

test("bookmarks come first, held rows do nothing, composition Enter is left alone", async () => {
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState({ revision: 1 }))));
      await context.route(`${server.url}/api/resolve*`, (route) => route.fulfill(json({ revision: 1, query: "wiki", hits: [
        { capability_id: "601", entity_id: "6", name: "wiki", entity_name: "$& box", kind: "application", scheme: "http", launchable: false },
      ] })));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => revision === 1 && stateRequest >= 2);
  await page.focus("#q");
  const last = page.waitForResponse((answer) => answer.url().endsWith("/api/resolve?q=wiki"));
  await page.keyboard.type("wiki");
  await last;
  await page.waitForFunction(() => document.querySelectorAll("#search-list .result").length === 2);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
  const rows = await page.$$eval("#search-list .result", (nodes) => nodes.map((n) => ({
    primary: n.querySelector(".primary").textContent, launchable: n.dataset.launchable,
    held: n.classList.contains("held"), pin: Boolean(n.querySelector(".result-pin")) })));
  assert.deepEqual(rows[0], { primary: "Wiki $& notes", launchable: "true", held: false, pin: true });
  assert.deepEqual(rows[1], { primary: "$& box", launchable: "false", held: true, pin: false });
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.getAttribute("#q", "aria-activedescendant"), "hit-1");
  await page.click("#hit-1");
  await page.keyboard.press("Enter");
  await page.evaluate(() => document.getElementById("q").dispatchEvent(
    new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, isComposing: true })));
  await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
  assert.deepEqual(view.requests.filter((r) => r.method === "POST").map((r) => r.path), []);
  assert.ok(await page.isVisible("#search-overlay"));
  await view.finish();
});

test("launch addresses", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction(() => typeof handlerUrl === "function");
  const cases = [
    ["smb://nas:445", "smb", "smb://nas/"],
    ["smb://nas:445/share?x=1#y", "smb", "smb://nas/share"],
    ["ssh://host:2222", "ssh", "ssh://host:2222"],
    ["ssh://host:22", "ssh", "ssh://host"],
    ["http://h:80/a/b?q=1#f", "http", "http://h:80/a/b"],
    ["https://h:443", "https", "https://h:443"],
    ["SFTP://H:22", "sftp", "SFTP://H/"],
    ["webdav://h:80", "webdav", "webdav://h/"],
    ["nfs://h:2049/x", "smb", "nfs://h:2049/x"],
    ["not a url", "smb", "not a url"],
  ];
  const got = await page.evaluate((all) => all.map(([url, scheme]) => handlerUrl(url, scheme)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
  await view.finish();
});
