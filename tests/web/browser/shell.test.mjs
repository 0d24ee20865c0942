import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage, eventStream, fixtureState, locale, json } from "../harness.mjs";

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

const stateLoads = (view) => view.requests.filter((r) => r.method === "GET" && r.path === "/api/state").length;

test("a clean start paints the summary and the version from the live state", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction(() => /台设备/.test(document.getElementById("count").textContent));
  assert.equal(await page.textContent("#count"), "0 台设备 · 0 个服务");
  assert.match(await page.textContent("#app-version"), /^KARVO \d/);
  assert.equal(await page.textContent("#launchpad .tiles-empty"), "从搜索结果固定服务，或者拖到这里");
  await view.finish("shell-start");
});

test("a locale change retitles the page without a reload", async () => {
  let current = locale("zh");
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/projections/start-page/locale`, (route) => route.fulfill(json(current)));
      await context.route(`${server.url}/api/projections/start-page/events`, async (route) => {
        await new Promise((done) => setTimeout(done, 300));
        current = locale("en");
        await route.fulfill(eventStream([["projection", '{"kind":"locale","revision":2}']]));
      });
    },
  });
  const { page } = view;
  await page.waitForFunction(() => document.documentElement.lang === "en");
  await page.waitForFunction(() => document.querySelector("[data-fold=available] [data-string]").textContent === "Available");
  assert.equal(await page.getAttribute("#appearance-open", "aria-label"), "Settings");
  assert.equal(await page.getAttribute("#appearance-open", "data-tip"), "Settings");
  assert.equal(await page.getAttribute("#q", "data-tip"), null);
  // The summary is painted from the first state, which may come after the new locale.
  await page.waitForFunction(() => /devices?/.test(document.getElementById("count").textContent));
  await view.finish();
});

test("the inbox and settings buttons show their icons", async () => {
  const work = fixtureState({ policies: [{ service_type: "_t._tcp", policy: "ask", seen: true }] });
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(work)));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => !document.getElementById("protocol-open").hidden);
  for (const id of ["protocol-open", "appearance-open"]) {
    const mark = page.locator(`#${id} > svg`);
    assert.equal(await mark.count(), 1, id);
    assert.ok(await mark.isVisible(), `${id} shows its icon`);
    const box = await mark.boundingBox();
    assert.ok(box.width > 0 && box.height > 0, `${id}: ${JSON.stringify(box)}`);
    assert.ok(await mark.locator("path, circle").count() > 0, `${id} draws something`);
  }
  await view.finish();
});

test("until the first state the sections stay as built: the discovering note never shows", async () => {
  const view = await openPage(browser, server, {
    async before(page, context) {
      await page.addInitScript(() => {
        window.noteShown = 0;
        new MutationObserver(() => {
          const note = document.getElementById("empty");
          if (note && !note.hidden) window.noteShown += 1;
        }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden"] });
      });
      // The locale and the kind icons arrive first, each of them a reason to draw again.
      await context.route(`${server.url}/api/state`, async (route) => {
        await page.waitForFunction(() => Object.keys(strings).length > 0 && Object.keys(kindIcons).length === 10);
        await route.fulfill(json(fixtureState()));
      });
    },
  });
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#groups .chip").length > 0);
  assert.equal(await page.evaluate(() => window.noteShown), 0);
  assert.ok(await page.isHidden("#empty"));
  await view.finish();
});

test("of two state loads in flight only the newer answer counts", async () => {
  const held = [];
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/state`, (route) => held.push(route));
      await context.route(`${server.url}/api/events`, (route) => route.fulfill(eventStream([])));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => typeof load === "function");
  while (held.length < 1) await new Promise((done) => setTimeout(done, 20));
  await page.evaluate(() => { load(); });
  while (held.length < 2) await new Promise((done) => setTimeout(done, 20));
  await held[1].fulfill(json(fixtureState({ revision: 9, version: "new" })));
  await page.waitForFunction(() => revision === 9);
  await held[0].fulfill(json(fixtureState({ revision: 8, version: "old" })));
  await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
  assert.equal(await page.evaluate(() => [revision, state.version].join()), "9,new");
  assert.equal(await page.textContent("#app-version"), "KARVO new");
  await view.finish();
});

for (const [name, data, loads] of [["observation.recorded", '{"kind":"observation.recorded","revision":3}', 2],
  ["unparsable data", "x", 3]]) {
  test(`a world event of ${name} ${loads === 2 ? "loads nothing" : "loads the state"}`, async () => {
    const view = await openPage(browser, server, {
      async before(page, context) {
        await context.route(`${server.url}/api/events`, (route) =>
          route.fulfill(eventStream([["state", data], ["state", '{"kind":"ready","revision":1}']])));
      },
    });
    const { page } = view;
    await page.waitForFunction((n) => stateRequest >= n, loads - 1);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    assert.equal(await page.evaluate(() => stateRequest), loads);
    assert.equal(stateLoads(view), loads);
    await view.finish();
  });
}

test("toasts end after 4 s, with undo after 8 s, and Escape hides one", async () => {
  const view = await openPage(browser, server, { async before(page) { await page.clock.install(); } });
  const { page } = view;
  await page.waitForFunction(() => typeof toast === "function");
  // From the page's own time, with room: on a busy machine a second can pass before the pause.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
  await page.evaluate(() => toast("plain $& <b>x</b>"));
  assert.equal(await page.textContent("#toast .toast-text"), "plain $& <b>x</b>");
  assert.equal(await page.getAttribute("#toast .toast-close", "aria-label"), "close");
  await page.clock.runFor(3999);
  assert.ok(await page.isVisible("#toast"));
  await page.clock.runFor(2);
  assert.ok(await page.isHidden("#toast"));

  await page.evaluate(() => { window.undone = 0; toast("removed", () => { window.undone += 1; }); });
  assert.equal(await page.textContent("#toast .toast-undo"), "撤销");
  await page.clock.runFor(7999);
  assert.ok(await page.isVisible("#toast"));
  await page.clock.runFor(2);
  assert.ok(await page.isHidden("#toast"));

  await page.evaluate(() => toast("again", () => { window.undone += 1; }));
  await page.click("#toast .toast-undo");
  assert.ok(await page.isHidden("#toast"));
  assert.equal(await page.evaluate(() => window.undone), 1);

  await page.evaluate(() => toast("escape me"));
  await page.locator("body").focus();
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#toast"));
  await view.finish();
});

test("keys: Space keeps a button's action, composition keys are left alone, letters go to the search", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction(() => typeof toast === "function");
  await page.focus("#count");
  await page.keyboard.press("Space");
  assert.equal(await page.inputValue("#q"), "");
  assert.ok(await page.isVisible("#ledger"), "Space opened the device ledger");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#ledger"));
  await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true, isComposing: true })));
  await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true, keyCode: 229 })));
  assert.equal(await page.inputValue("#q"), "");
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press("k");
  assert.equal(await page.inputValue("#q"), "k");
  assert.equal(await page.evaluate(() => document.activeElement.id), "q");
  await view.finish();
});

test("a second confirmation answers the first with false; Tab wraps; Escape cancels", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction(() => typeof confirmAction === "function");
  await page.evaluate(() => {
    window.answers = [];
    confirmAction("one", "first", "OK", false).then((v) => answers.push(["one", v]));
    confirmAction("two", "second", "Delete", true).then((v) => answers.push(["two", v]));
  });
  assert.equal(await page.locator(".confirm-backdrop").count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "取消");
  assert.equal(await page.getAttribute(".confirm-box button.danger", "class"), "danger");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Delete");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "取消");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => answers), [["one", false], ["two", false]]);
  assert.equal(await page.locator(".confirm-backdrop").count(), 0);
  await view.finish();
});

test("stacking order of the page's layers", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction(() => typeof toast === "function");
  const order = await page.evaluate(() => {
    toast("x");
    confirmAction("t", "d", "a", false);
    document.querySelector(".tip").hidden = false;
    const z = (selector) => getComputedStyle(document.querySelector(selector)).zIndex;
    for (const id of ["search-overlay", "ledger", "appearance-panel"]) document.getElementById(id).hidden = false;
    return { overlay: z("#search-overlay"), ledger: z("#ledger"), corner: z(".corner"), panel: z("#appearance-panel"),
      toast: z("#toast"), confirm: z(".confirm-backdrop"), tip: z(".tip"),
      hidden: getComputedStyle(document.getElementById("update-open")).display };
  });
  assert.deepEqual(order, { overlay: "4", ledger: "4", corner: "5", panel: "6", toast: "20", confirm: "30", tip: "50", hidden: "none" });
  await view.finish();
});

test("names, labels and icons; hostile text stays text; a pack id sorts without a language", async () => {
  const pack = Object.assign(locale("zh"), { locale_id: "my-pack-1" });
  const view = await openPage(browser, server, {
    async before(page, context) {
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState())));
      await context.route(`${server.url}/api/projections/start-page/locale`, (route) => route.fulfill(json(pack)));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => document.documentElement.lang === "my-pack-1" && revision === 5);
  await page.waitForFunction(() => Object.keys(kindIcons).length === 10);
  const results = await page.evaluate(() => {
    const saved = state;
    const out = {};
    const withState = (changes, run) => {
      state = Object.assign({}, saved, changes);
      try { return run(); } finally { state = saved; }
    };
    out.placeholderManual = deviceName("1", "Device aa:bb:cc:dd:ee:01");
    out.placeholderBare = withState({ capabilities: [] }, () => deviceName("1", "Device AA:BB:CC:DD:EE:01"));
    out.genericSkipped = withState({ capabilities: [{ id: "x", entity_id: "1", name: "web" }, { id: "y", entity_id: "1", name: "HTTP" }] },
      () => deviceName("1", "Device aa:bb"));
    out.macWins = withState({ device_names: { "ip:10.0.0.1": "by ip", "mac:aa:bb:cc:dd:ee:01": "by mac" } }, () => deviceName("1", "x"));
    out.hostile = deviceName("2", saved.entities[1].display_name);
    out.site = autoGroup({ kind: "site" }, []);
    out.manualAndNetwork = autoGroup({ kind: "device" }, [{ manual: {} }, { group: "network" }]);
    out.none = autoGroup({ kind: "device" }, [{ group: "other" }]);
    out.detailPort = protocolDetail("nas", "nas.local", "https", 5001);
    out.detailUsual = protocolDetail("nas", "nas.local", "https", 443);
    out.labels = ["cifs", "rfb", "gopher", ""].map(schemeLabel);
    out.caption = [schemeCaption({ scheme: "ssh", detail: ":2222" }), schemeCaption({ scheme: "", detail: "x" })];
    out.rows = protocolRows(saved.capabilities.filter((c) => c.entity_id === "2"), "n").map((r) => r.scheme);
    out.port = [portOf("http://h:81/"), portOf("http://h/"), portOf(""), portOf("::")];
    out.unknownKind = kindIcon("nope").innerHTML === kindIcon("unknown").innerHTML;
    const art = artwork("abc", "camera");
    out.art = [art.tagName, art.getAttribute("src"), art.className];
    out.unknownIcon = icon("nope").innerHTML === icon("dot").innerHTML;
    out.sorted = ["b", "a"].sort(compareNames);
    out.filled = fill(text("device.unnamed.at"), { host: "$&" });
    return out;
  });
  assert.deepEqual(results, {
    placeholderManual: "Photos",
    placeholderBare: "10.0.0.1 上的设备",
    genericSkipped: "10.0.0.1 上的设备",
    macWins: "by mac",
    hostile: '<img src=x onerror="window.__hacked=1">',
    site: "external",
    manualAndNetwork: "network",
    none: "",
    detailPort: ":5001",
    detailUsual: "",
    labels: ["SMB", "VNC", "GOPHER", ""],
    caption: ["SSH :2222", "未知服务 · x"],
    rows: ["afp", "smb", "ssh"],
    port: [81, null, null, null],
    unknownKind: true,
    art: ["IMG", "/api/icons/abc", "art"],
    unknownIcon: true,
    sorted: ["a", "b"],
    filled: "$& 上的设备",
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll("img[src=x]").length), 0);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  await view.finish();
});
