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

// The fixture world plus a stale device with a dashed MAC, a device without presence, a site,
// background services, two look-alike endpoints and a name key on the first device.
function ledgerState(names = {}, groups = {}, extra = []) {
  const base = fixtureState();
  const entities = base.entities.map((entity) => entity.id === "1" ? Object.assign({}, entity,
    { name_key: "mac:aa:bb:cc:dd:ee:01", background: [{ service_type: "_hue._tcp", current: 1, total: 2 },
      { service_type: "_airplay._tcp", current: 0, total: 1 }] }) : entity);
  entities.push({ id: "8", kind: "device", display_name: "attic", presence: "stale", macs: ["a8-bb-cc-dd-ee-01"], locators: [] },
    { id: "9", kind: "device", display_name: "cellar", macs: [], locators: [] },
    { id: "10", kind: "site", display_name: "wiki site", presence: "current", macs: [], locators: [] }, ...extra);
  const capabilities = base.capabilities.map((capability) => capability.id === "401" ? Object.assign({}, capability, {
    endpoints: [capability.endpoints[0], Object.assign({}, capability.endpoints[0], { host: "10.0.0.44", url: "http://10.0.0.44/" }),
      Object.assign({}, capability.endpoints[0], { port: 8080, url: "http://10.0.0.4:8080/" })] }) : capability);
  return Object.assign(base, { entities, capabilities, device_names: names, device_groups: groups });
}

async function ledgerPage(options = {}) {
  const view = await openPage(browser, server, {
    viewport: options.viewport,
    async before(page, context) {
      await context.route(`${server.url}/api/state`, async (route) => {
        const names = await server.api("GET", "/api/device-names");
        const groups = await server.api("GET", "/api/device-groups");
        route.fulfill(json(ledgerState(names.json?.names || {}, groups.json?.groups || {}, options.extra?.() || [])));
      });
      if (options.before) await options.before(page, context);
    },
  });
  await view.page.waitForFunction(() => document.querySelectorAll("#groups .group").length > 0);
  await view.page.click("#count");
  await view.page.waitForSelector("#ledger:not([hidden]) .ledger-table, #ledger:not([hidden]) .ledger-cards");
  return view;
}

const rowsShown = (page) => page.$$eval("#ledger-body .ledger-table tr.entity .device-name, #ledger-body .ledger-card .device-name",
  (names) => names.map((name) => name.textContent));

test("filters and searches pick devices, sites and bookmarks", async () => {
  const view = await ledgerPage();
  const { page } = view;
  const cases = [
    ["all", "", ["$& box", '<img src=x onerror="window.__hacked=1">', "attic", "cellar", "gone", "nas-a", "nas-b", "Photos", "wiki site"], true, ""],
    ["current", "", ["$& box", '<img src=x onerror="window.__hacked=1">', "nas-a", "nas-b", "Photos", "wiki site"], false, "6 / 10"],
    ["offline", "", ["attic", "cellar", "gone"], false, "3 / 10"],
    ["external", "", ["wiki site"], true, "2 / 10"],
    ["all", "a8bbccddee01", ["attic"], false, "1 / 10"],
    ["all", "aabbccddee01 photos", ["Photos"], false, "1 / 10"],
    ["all", "wiki", ["wiki site"], true, "2 / 10"],
    ["current", "nothing-like-this", [], false, "0 / 10"],
  ];
  for (const [filter, query, names, bookmarks, shown] of cases) {
    await page.click(`#ledger-filter [data-filter="${filter}"]`);
    await page.fill("#ledger-search", query);
    const label = `${filter} "${query}"`;
    const rows = await rowsShown(page);
    assert.deepEqual([...rows].sort(), [...names].sort(), label);
    if (rows.includes("wiki site")) assert.equal(rows.at(-1), "wiki site", `${label}: sites come last`);
    assert.equal(await page.locator(".bookmark-ledger").count(), bookmarks ? 1 : 0, label);
    assert.equal(await page.textContent("#ledger-shown"), shown, label);
    assert.equal(await page.getAttribute(`#ledger-filter [data-filter="${filter}"]`, "aria-checked"), "true", label);
    assert.equal(await page.locator(".ledger-none").count(), names.length || bookmarks ? 0 : 1, label);
  }
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  await view.finish();
});

test("table rows: one line per distinct endpoint, background services, names of placeholders", async () => {
  const view = await ledgerPage();
  const { page } = view;
  const nas = page.locator('#ledger-body tr[data-entity="4"]');
  assert.deepEqual(await nas.locator(".protocol-caption").allTextContents(), ["HTTP", "HTTP :8080"],
    "equal scheme, port, policy and reach show once");
  assert.equal(await nas.getByRole("img", { name: "HTTP", exact: true }).count(), 2, "scheme marks are read by their names");
  const first = page.locator('#ledger-body tr[data-entity="1"]');
  assert.equal(await first.locator(".raw-name").textContent(), "aa:bb:cc:dd:ee:01");
  assert.equal(await first.locator(".background .muted").textContent(), "2 个后台服务");
  await first.locator(".background .fold").click();
  assert.deepEqual(await page.locator('#ledger-body tr[data-entity="1"] .stacked .tag-detail').allTextContents(),
    ["0 / 1 在线", "1 / 2 在线"]);
  assert.equal(await page.locator('#ledger-body tr[data-entity="7"] td.presence').getAttribute("class"), "presence muted");
  await view.finish();
});

test("the ledger turns into cards at 720 px at once, and back", async () => {
  const view = await ledgerPage();
  const { page } = view;
  for (const [width, cards] of [[720, 1], [721, 0], [500, 1]]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction((want) => document.querySelectorAll("#ledger-body .ledger-cards").length === want, cards);
    assert.equal(await page.locator("#ledger-body .ledger-table").count(), 1 - cards, `${width}`);
  }
  assert.equal(await page.locator('.ledger-card[data-entity="10"] .tag').textContent(), "外部");
  await view.finish();
});

test("renaming a device waits for the user and sends only a change", async () => {
  let extra = [];
  const view = await ledgerPage({ extra: () => extra });
  const { page } = view;
  const puts = () => view.requests.filter((r) => r.method === "PUT" && r.path === "/api/device-names");
  const row = () => page.locator('#ledger-body tr[data-entity="1"]');

  await row().locator(".device-alias").click();
  await page.waitForFunction(() => document.activeElement?.classList.contains("device-rename"));
  await page.keyboard.press("Escape");
  assert.ok(await page.isVisible("#ledger"), "Escape in the field stays there");
  assert.equal(await row().locator(".device-rename").count(), 0);

  await row().locator(".device-alias").click();
  await page.waitForFunction(() => document.activeElement?.classList.contains("device-rename"));
  await page.keyboard.press("Enter");
  assert.equal(puts().length, 0, "an unchanged name sends nothing");

  await row().locator(".device-alias").click();
  await page.waitForFunction(() => document.activeElement?.classList.contains("device-rename"));
  await page.keyboard.type("Living room");
  extra = [{ id: "11", kind: "device", display_name: "newcomer", presence: "current", macs: [], locators: [] }];
  await page.evaluate(() => load());
  await sleep(300);
  assert.equal(await page.locator('#ledger-body tr[data-entity="11"]').count(), 0, "no repaint while typing");
  assert.equal(await page.inputValue(".device-rename"), "Living room");
  await page.keyboard.press("Enter");
  await until(() => puts().length === 1, "the save");
  assert.deepEqual(JSON.parse(puts()[0].body), { key: "mac:aa:bb:cc:dd:ee:01", name: "Living room" });
  await page.waitForFunction(() => document.querySelector('#ledger-body tr[data-entity="1"] .device-name')?.textContent === "Living room");
  assert.equal(await page.locator('#ledger-body tr[data-entity="11"]').count(), 1);
  await server.api("PUT", "/api/device-names", { key: "mac:aa:bb:cc:dd:ee:01", name: "" });
  await view.finish();
});

test("the group picker saves a group and null for automatic; a refused name toasts the message", async () => {
  const view = await ledgerPage();
  const { page } = view;
  const picker = () => page.locator('#ledger-body tr[data-entity="1"] .device-group');
  assert.equal(await picker().locator("option").first().textContent(), "自动（网络）");
  await picker().selectOption("storage");
  await page.waitForFunction(() => document.querySelector('#ledger-body tr[data-entity="1"] .device-group')?.classList.contains("set"));
  await picker().selectOption("");
  await page.waitForFunction(() => !document.querySelector('#ledger-body tr[data-entity="1"] .device-group')?.classList.contains("set"));
  const bodies = view.requests.filter((r) => r.path === "/api/device-groups").map((r) => JSON.parse(r.body));
  assert.deepEqual(bodies, [{ key: "mac:aa:bb:cc:dd:ee:01", group: "storage" }, { key: "mac:aa:bb:cc:dd:ee:01", group: null }]);

  assert.equal(await page.evaluate(() => saveDeviceName("nonsense", "x")), false);
  assert.match(await page.textContent("#toast .toast-text"), /^别名键要写成/);
  await view.finish();
});

test("fetch misses explain themselves in order", async () => {
  const view = await ledgerPage();
  const { page } = view;
  const hint = " 这个文件不是可用的图片";
  const cases = [
    [{ page_reachable: false, reason: "timeout", tried: 1 }, 502, "无法读取页面：timeout"],
    [{ reason: "not_declared", tried: 2 }, 404, "这个网站没有图标"],
    [{ error: "icon_not_found" }, 404, "这个网站没有图标"],
    [{ reason: "cross_class", tried: 1 }, 404, "1 的图标在别的网站上"],
    [{ reason: "svg_refused", tried: 2 }, 404, "2 不是可用的图片"],
    [{ reason: "http_404", tried: 3 }, 404, "3 返回了 HTTP 404"],
    [{ error: "icon_not_found", reason: "refused", tried: 2 }, 404, "无法连接 2：refused"],
    [{ error: "odd", message: "服务器说不行", tried: 1 }, 400, "服务器说不行"],
    [{ tried: 1 }, 502, "图标保存失败：502"],
  ];
  for (const [body, status, expected] of cases) {
    assert.equal(await page.evaluate(([b, s]) => iconMissMessage(b, s), [body, status]), expected + hint, JSON.stringify(body));
  }
  await view.finish();
});

test("icon tools: upload sends the file's type, fetch misses show in the status line", async () => {
  const view = await ledgerPage({
    async before(page, context) {
      await context.route(`${server.url}/api/icons/fetch`, (route) => route.fulfill({ status: 404, contentType: "application/json",
        body: JSON.stringify({ error: "icon_not_found", reason: "http_404", tried: 3, page_reachable: true, message: "x" }) }));
    },
  });
  const { page } = view;
  const cell = () => page.locator('#ledger-body tr[data-entity="1"] td.cap').filter({ hasText: "Photos" });
  await cell().locator(".cap-menu summary").click();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), cell().getByText("上传图标").click()]);
  await chooser.setFiles({ name: "a.png", mimeType: "image/png", buffer: Buffer.from("not really a png") });
  await until(() => view.requests.some((r) => r.method === "POST" && r.path === "/api/icons"), "the upload");
  const upload = view.requests.find((r) => r.method === "POST" && r.path === "/api/icons");
  assert.equal(upload.headers["content-type"], "image/png");
  await page.waitForFunction(() => document.querySelector(".cap-status.error"));

  await cell().locator(".cap-menu summary").click();
  await cell().getByText("从网站获取").click();
  await page.waitForFunction(() => /HTTP 404/.test(document.querySelector(".cap-status.error")?.textContent || ""));
  assert.equal(await cell().locator(".cap-status.error").getAttribute("role"), "alert");
  assert.equal(await cell().locator(".cap-status.error span").textContent(), "3 返回了 HTTP 404 这个文件不是可用的图片");
  await cell().locator(".cap-dismiss").click();
  assert.equal(await cell().locator(".cap-status").count(), 0);
  await view.finish();
});

test("Escape clears the ledger search, then closes the ledger and returns to the summary", async () => {
  const view = await ledgerPage();
  const { page } = view;
  await page.fill("#ledger-search", "attic");
  assert.deepEqual(await rowsShown(page), ["attic"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#ledger-search"), "");
  assert.equal((await rowsShown(page)).length, 9);
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#ledger"));
  assert.equal(await page.getAttribute("#count", "aria-expanded"), "false");
  assert.equal(await page.evaluate(() => document.activeElement.id), "count");
  await view.finish();
});

test("the open ledger is painted once per state load, the candidates reload it starts included", async () => {
  let found = [];
  const view = await ledgerPage({
    async before(page, context) {
      await context.route(`${server.url}/api/candidates`, (route) => route.fulfill(json({ candidates: found, similar: [] })));
    },
  });
  const { page } = view;
  await page.evaluate(() => {
    window.ledgerPaints = 0;
    new MutationObserver((records) => { window.ledgerPaints += records.length; }).observe($("ledger-body"), { childList: true });
  });
  const candidate = { id: "c1", status: "new", address: "10.0.0.77", scheme: "http", port: 8080, url: "http://10.0.0.77:8080/" };
  for (const [label, next] of [["the same candidates", []], ["a new candidate", [candidate]]]) {
    found = next;
    const paints = await page.evaluate(async () => {
      window.ledgerPaints = 0;
      const asked = candidateRequest;
      load();
      for (let round = 0; round < 500 && (candidateRequest === asked || candidatesLoading()); round += 1) {
        await new Promise((done) => setTimeout(done, 10));
      }
      await new Promise((done) => setTimeout(done, 200));
      return window.ledgerPaints;
    });
    assert.equal(paints, 1, label);
  }
  assert.equal(await page.locator("#ledger-body .ledger-queue .candidate-group").count(), 1);
  await view.finish();
});
