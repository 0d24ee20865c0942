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
const MAC = "AA:BB:CC:00:00:01";

function candidate(id, scheme, port, extra = {}) {
  return Object.assign({ id, host_mac: MAC, address: "10.0.0.5", port, scheme, path: "/", title: null, server: null,
    status: "new", url: `${scheme}://10.0.0.5:${port}/`, host_name: null }, extra);
}

function baseState(changes = {}) {
  return Object.assign({ revision: 1, version: "t", entities: [], capabilities: [], colocations: [], recent: [],
    policies: [], overrides: [], bookmarks: [], device_names: {}, device_groups: {}, capability_names: {}, tips: [] },
  changes);
}

// A page whose state and candidate routes answer the given data; `routes` adds more stand-ins.
async function inboxPage(state, listed, options = {}) {
  const view = await openPage(browser, server, {
    async before(page, context) {
      if (options.storage) await page.addInitScript((pairs) => {
        for (const [key, value] of pairs) localStorage.setItem(key, value);
      }, options.storage);
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(baseState(state))));
      await context.route(`${server.url}/api/events`, (route) => route.fulfill(eventStream([])));
      await context.route(`${server.url}/api/candidates`, (route) => route.fulfill(json(listed)));
      if (options.routes) await options.routes(context);
    },
  });
  await view.page.waitForFunction(() => typeof markProtocolAlert === "function" && state.revision === 1 &&
    Object.keys(strings).length > 0);
  return view;
}

test("candidate groups, folding, tools, names and the similar hint", async () => {
  const four = [candidate(1, "http", 8080), candidate(2, "http", 80), candidate(3, "ssh", 22), candidate(4, "https", 443),
    candidate(5, "http", 80, { host_mac: null, address: "10.0.0.9", url: "http://10.0.0.9/" }),
    candidate(6, "ssh", 22, { host_mac: null, address: "10.0.0.9", url: "ssh://10.0.0.9" })];
  const similar = [{ a: 2, b: 1, score: 90, same: true, reasons: ["title", "server"] }];
  const view = await inboxPage({ device_names: { "ip:10.0.0.9": "Box" } }, { candidates: four, similar });
  const { page } = view;
  await page.waitForFunction(() => candidates.length === 6);

  const queue = await page.evaluate(() => {
    const section = ledgerQueue();
    return {
      folded: section.querySelector(".candidates .fold").getAttribute("aria-expanded"),
      count: section.querySelector(".fold-count").textContent,
      groups: [...section.querySelectorAll(".candidate-group")].map((group) => ({
        name: group.querySelector(".candidate-name").textContent,
        ports: [...group.querySelectorAll(".candidate-url")].map((link) => link.textContent),
        tools: [...group.querySelectorAll(".candidate-tools > .icon-button")].map((b) => b.getAttribute("aria-label")),
        facts: [...group.querySelectorAll(".fact")].map((fact) => fact.textContent),
        hints: [...group.querySelectorAll(".candidate-row")].map((row) =>
          [...row.querySelectorAll(".candidate-similar")].map((hint) => `${hint.textContent}|${hint.dataset.tip}`)),
      })),
    };
  });
  assert.equal(queue.folded, "true");
  assert.equal(queue.count, "2");
  assert.deepEqual(queue.groups, [
    { name: zh["device.unnamed"], ports: ["22", "80", "443", "8080"],
      tools: [zh["candidates.compare"], zh["candidates.dismiss_all"]], facts: ["4", "10.0.0.5"],
      hints: [[], [], [], [`疑似与 HTTP 80 相同|与 HTTP 80 疑似同一服务（90%：${zh["candidates.reason.title"]}、${zh["candidates.reason.server"]}）`]] },
    { name: "Box", ports: ["22", "80"], tools: [zh["candidates.dismiss_all"]], facts: ["2", "10.0.0.9"],
      hints: [[], []] },
  ]);
  const links = await page.evaluate(() => [...ledgerQueue().querySelectorAll(".candidate-url")]
    .map((a) => `${a.target}|${a.rel}`));
  const tab = "_blank|noopener noreferrer";
  assert.deepEqual(links, ["|", tab, tab, tab, "|", tab]);

  // Four groups start folded; the user's choice wins over the count.
  const folded = await page.evaluate(() => {
    candidates = [1, 2, 3, 4].map((n) => ({ id: n, address: `10.0.0.${n}`, port: 80, scheme: "http", status: "new",
      host_name: n === 1 ? "Device 0a:1b" : n === 2 ? "printer" : null, url: "" }));
    const names = candidateGroups(candidates).map((g) => candidateGroup(g.key, g.items, "x")
      .querySelector(".candidate-name").textContent);
    const before = ledgerQueue().querySelectorAll(".candidate-group").length;
    candidatesUnfolded = true;
    return { names, before, after: ledgerQueue().querySelectorAll(".candidate-group").length };
  });
  assert.deepEqual(folded, { names: [zh["device.unnamed"], "printer", "10.0.0.3", "10.0.0.4"], before: 0, after: 4 });
  await view.finish();
});

test("candidate alias keys and service-type titles", async () => {
  const view = await inboxPage({}, { candidates: [], similar: [] });
  const { page } = view;
  const keys = await page.evaluate(() => [
    { host_mac: "AA:BB:CC:00:00:01", address: "10.0.0.5", scheme: "HTTP", port: 8080 },
    { host_mac: null, address: "10.0.0.5", scheme: "ssh", port: 22 },
    { address: "fe80::1", scheme: "smb", port: 0 },
  ].map(candidateAliasKey));
  assert.deepEqual(keys, ["mac:aa:bb:cc:00:00:01|http:8080", "ip:10.0.0.5|ssh:22", "ip:fe80::1|smb"]);
  const titles = await page.evaluate(() => [
    "_http._tcp", "_HTTPS._TCP", "_sftp-ssh._tcp", "_asquic._udp", "_eppc._tcp",
    "urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:DEVICE:MediaRenderer:1", "_weird._tcp", "",
  ].map((type) => protocolTitle({ service_type: type })));
  assert.deepEqual(titles, ["HTTP", "HTTPS", "SFTP", "ASQUIC", "EPPC", "AVTransport", "MediaRenderer",
    zh["protocol.unknown"], zh["protocol.unknown"]]);
  assert.equal(await page.evaluate(() => Object.keys(SERVICE_TITLES).length), 36);
  await view.finish();
});

test("the badge counts the work, shows 99+ and hides with nothing to do; tab choice and label", async () => {
  const asks = Array.from({ length: 120 }, (_, n) => ({ service_type: `_t${n}._tcp`, policy: "ask", seen: true }));
  const view = await inboxPage({ policies: asks }, { candidates: [], similar: [] }, { storage: [["karvo.inbox", "other"]] });
  const { page } = view;
  await page.waitForFunction(() => document.getElementById("protocol-alert").textContent === "99+");
  assert.ok(await page.isVisible("#protocol-open"));
  assert.equal(await page.getAttribute("#protocol-open", "aria-label"), `${zh["inbox.title"]} · ${zh["inbox.tab.protocols"]} 120`);
  await page.click("#protocol-open");
  assert.equal(await page.evaluate(() => inboxTab), "protocols");
  assert.equal(await page.getAttribute("#inbox-tab-protocols", "aria-selected"), "true");
  assert.equal(await page.evaluate(() => document.activeElement.id), "protocol-filter");
  assert.equal(await page.textContent("#inbox-tab-protocols .tab-count"), "120");
  assert.equal(await page.evaluate(() => localStorage.getItem("karvo.inbox")), "protocols");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#protocols"));
  assert.equal(await page.getAttribute("#protocol-open", "aria-expanded"), "false");

  await page.evaluate(() => { state.policies = []; markProtocolAlert(); });
  assert.ok(await page.isHidden("#protocol-open"));
  assert.ok(await page.isHidden("#protocol-alert"));
  // Arrows wrap around the tabs.
  await page.evaluate(() => { state.policies = [{ service_type: "_ssh._tcp", policy: "ask", seen: true }]; openInbox("hosts"); });
  await page.focus("#inbox-tab-hosts");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.evaluate(() => [inboxTab, document.activeElement.id].join()), "other,inbox-tab-other");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => inboxTab), "hosts");
  await page.click("#inbox-close");
  assert.ok(await page.isHidden("#protocols"));
  await view.finish();
});

test("service types: groups, filter, devices without a device and twin names", async () => {
  const state = {
    entities: [
      { id: "1", display_name: "NAS", kind: "device", presence: "current", macs: [], locators: [{ ip: "10.0.0.1" }], background: [] },
      { id: "2", display_name: "NAS", kind: "device", presence: "current", macs: [], locators: [{ ip: "10.0.0.2" }], background: [] },
      { id: "3", display_name: "0123abcd-0000-1111-2222-333344445555", kind: "device", presence: "current", macs: [],
        locators: [{ ip: "10.0.0.3" }], background: [{ service_type: "_airplay._tcp", policy: "deny" }] },
    ],
    capabilities: [
      { id: "11", entity_id: "1", name: "NAS", presence: "current", endpoints: [{ scheme: "ssh", host: "10.0.0.1", port: 22, policy: "ask", service_type: "_ssh._tcp" }] },
      { id: "21", entity_id: "2", name: "NAS", presence: "current", endpoints: [{ scheme: "ssh", host: "10.0.0.2", port: 22, policy: "ask", service_type: "_ssh._tcp" }] },
      { id: "22", entity_id: "2", name: "Web", presence: "absent", endpoints: [{ scheme: "http", host: "10.0.0.2", port: 80, policy: "allow", service_type: "_http._tcp" }] },
    ],
    policies: [
      { service_type: "_ssh._tcp", policy: "ask", seen: true, decided: false },
      { service_type: "_smb._tcp", policy: "ask", seen: true, decided: false },
      { service_type: "_http._tcp", policy: "allow", seen: true, decided: true },
      { service_type: "_airplay._tcp", policy: "deny", seen: true, decided: true },
      { service_type: "_ipp._tcp", policy: "ask", seen: false, decided: false },
    ],
  };
  const view = await inboxPage(state, { candidates: [], similar: [] });
  const { page } = view;
  await page.evaluate(() => openInbox("protocols"));
  const shown = () => page.$$eval("#protocol-list .protocol-group", (groups) => groups.map((group) => ({
    group: group.dataset.group,
    open: group.querySelector(".group-toggle").getAttribute("aria-expanded"),
    rows: [...group.querySelectorAll(".protocol")].map((row) => [row.className,
      row.querySelector(".protocol-title").textContent,
      ...[...row.querySelectorAll(".protocol-device > span:first-child, p.muted")].map((line) => line.textContent)].join("|")),
  })));
  assert.deepEqual(await shown(), [
    { group: "ask", open: "true", rows: [`protocol unseen|SMB|${zh["policy.no-device"]}`,
      "protocol|SSH|NAS · :22 · 10.0.0.1|NAS · :22 · 10.0.0.2"] },
    { group: "allow", open: "false", rows: [] },
    { group: "deny", open: "false", rows: [] },
  ]);
  // Both ask types count: SMB has no device, SSH devices still ask.
  assert.equal(await page.evaluate(() => inboxCounts(pendingWork()).protocols), 2);

  await page.fill("#protocol-filter", "air");
  assert.deepEqual(await shown(), [{ group: "deny", open: "true", rows: ["protocol|AirPlay|0123abcd-0000-1111-2222-333344445555"] }]);
  assert.ok(await page.isVisible("#protocol-clear"));
  await page.fill("#protocol-filter", "");
  assert.deepEqual((await shown()).map((g) => g.open), ["true", "false", "false"]);
  await page.fill("#protocol-filter", "http");
  assert.deepEqual(await shown(), [{ group: "allow", open: "true", rows: [`protocol unseen|HTTP|${zh["policy.no-device"]}`] }]);
  await page.click("#protocol-clear");
  assert.equal(await page.evaluate(() => document.activeElement.id), "protocol-filter");
  assert.deepEqual((await shown()).map((g) => g.open), ["true", "false", "false"]);

  // The filter text goes in as text, never as markup.
  await page.fill("#protocol-filter", "<b>x</b>");
  assert.equal(await page.textContent("#protocol-list"), zh["protocol.empty"]);
  await view.finish();
});

test("a type switch saves through the real policies route; device switches send one PUT per entity in turn", async () => {
  const puts = [];
  const state = {
    entities: [{ id: "7", display_name: "Pi", kind: "device", presence: "current", macs: [], locators: [{ ip: "10.0.0.7" }], background: [] },
      { id: "8", display_name: "Pi", kind: "device", presence: "current", macs: [], locators: [{ ip: "10.0.0.7" }], background: [] }],
    capabilities: [
      { id: "71", entity_id: "7", name: "Pi", presence: "current", endpoints: [{ scheme: "ssh", host: "10.0.0.7", port: 22, policy: "ask", service_type: "_ssh._tcp" }] },
      { id: "81", entity_id: "8", name: "Pi", presence: "current", endpoints: [{ scheme: "ssh", host: "10.0.0.7", port: 22, policy: "ask", service_type: "_ssh._tcp" }] },
    ],
    policies: [{ service_type: "_ssh._tcp", policy: "ask", seen: true, decided: false }],
  };
  const view = await inboxPage(state, { candidates: [], similar: [] }, {
    async routes(context) {
      await context.route(`${server.url}/api/policies`, async (route) => {
        const body = JSON.parse(route.request().postData());
        puts.push(body);
        if (body.entity_id === undefined) return route.continue();
        if (body.entity_id === "8") return route.fulfill({ status: 500, contentType: "application/json", body: "{}" });
        return route.fulfill(json({ policies: [{ service_type: "_ssh._tcp", policy: "ask", seen: true }], overrides: [] }));
      });
    },
  });
  const { page } = view;
  await page.evaluate(() => openInbox("protocols"));
  const device = page.locator(".protocol-device").first();
  assert.equal(await device.locator("span").first().textContent(), "Pi");
  await device.locator(".half.allow").click();
  for (let round = 0; round < 200 && puts.length < 2; round += 1) await new Promise((done) => setTimeout(done, 50));
  await new Promise((done) => setTimeout(done, 200));
  assert.deepEqual(puts, [{ service_type: "_ssh._tcp", policy: "allow", entity_id: "7" },
    { service_type: "_ssh._tcp", policy: "allow", entity_id: "8" }]);

  // The type's switch leaves the entity out and takes the real answer's policies.
  puts.length = 0;
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/policies") && r.request().method() === "PUT");
  await page.locator(".type-actions .half.deny").click();
  const answer = await answered;
  assert.equal(answer.status(), 200, await answer.text());
  assert.equal((await answer.json()).policies.find((row) => row.service_type === "_ssh._tcp").policy, "deny");
  assert.deepEqual(puts, [{ service_type: "_ssh._tcp", policy: "deny" }]);
  const real = await server.api("GET", "/api/state");
  assert.equal(real.json.policies.find((row) => row.service_type === "_ssh._tcp").policy, "deny");
  await server.api("PUT", "/api/policies", { service_type: "_ssh._tcp", policy: "allow" });
  await view.finish();
});

test("compare, accept failure, ignore-all stopping at the second failure and its undo", async () => {
  const items = [candidate(1, "http", 80), candidate(2, "http", 8080), candidate(3, "ssh", 22)];
  const posts = [];
  let compareAnswer = { pairs: [], failed: [] };
  const view = await inboxPage({}, { candidates: items, similar: [] }, {
    async routes(context) {
      await context.route(`${server.url}/api/candidates/**`, async (route) => {
        const request = route.request();
        const path = new URL(request.url()).pathname;
        posts.push(`${path} ${request.postData() ?? ""}`.trim());
        if (path.endsWith("/compare")) return route.fulfill(json(compareAnswer));
        if (path === "/api/candidates/3/accept") {
          return route.fulfill({ status: 409, contentType: "application/json", body: '{"error":"busy","message":"正在处理"}' });
        }
        if (path === "/api/candidates/1/dismiss") return route.fulfill({ status: 500, body: "" });
        return route.fulfill(json({}));
      });
    },
  });
  const { page } = view;
  await page.evaluate(() => openInbox("hosts"));
  await page.waitForSelector("#inbox-host-list .candidate-group");

  await page.click(`#inbox-host-list [aria-label="${zh["candidates.compare"]}"]`);
  await page.waitForSelector(".candidate-verdict");
  assert.equal(await page.textContent(".candidate-verdict"), zh["candidates.distinct"]);
  assert.equal(posts.shift(), '/api/candidates/compare {"ids":[1,2]}');

  compareAnswer = { pairs: [], failed: [{ id: 2, error: "timeout" }, { id: 99, error: "refused" }] };
  await page.click(`#inbox-host-list [aria-label="${zh["candidates.compare"]}"]`);
  await page.waitForFunction(() => document.querySelector(".candidate-verdict").textContent.includes("99"));
  assert.equal(await page.textContent(".candidate-verdict"), "没拉到页面：http://10.0.0.5:8080/、99");
  posts.length = 0;

  const accept = page.locator(`.candidate-row[data-id="3"] [aria-label="${zh["candidates.accept"]}"]`);
  await accept.click();
  await page.waitForFunction(() => document.querySelector("#toast .toast-text")?.textContent === "正在处理");
  assert.ok(await accept.isEnabled());
  assert.deepEqual(posts.splice(0), ["/api/candidates/3/accept"]);

  await page.click(`#inbox-host-list [aria-label="${zh["candidates.dismiss_all"]}"]`);
  await page.waitForFunction(() => document.querySelector("#toast .toast-text")?.textContent === "已忽略 1 个候选");
  await page.click("#toast .toast-undo");
  for (let round = 0; round < 200 && posts.length < 3; round += 1) await new Promise((done) => setTimeout(done, 50));
  assert.deepEqual(posts, ["/api/candidates/3/dismiss", "/api/candidates/1/dismiss", "/api/candidates/3/restore"]);
  await view.finish();
});

test("the queue lists policies, hosts, icons and missing pins with their actions", async () => {
  const asks = ["_ssh._tcp", "_smb._tcp", "_ftp._tcp", "_nfs._tcp", "_rdp._tcp"]
    .map((type) => ({ service_type: type, policy: "ask", seen: true }));
  const state = {
    policies: asks,
    capabilities: [
      { id: "5", entity_id: "9", name: "Wiki", presence: "current", manual: { host_binding: "needs_confirmation" }, endpoints: [] },
      { id: "6", entity_id: "9", name: "Cam", presence: "current", kind: "camera", icon_pending: "abc", endpoints: [] },
    ],
  };
  const view = await inboxPage(state, { candidates: [], similar: [] });
  const { page } = view;
  const items = await page.evaluate(() => {
    window.calls = [];
    window.openEntry = (id) => calls.push(`entry ${id}`);
    window.assignIcon = (id, hash) => calls.push(`icon ${id} ${hash}`);
    const section = ledgerQueue();
    document.body.append(section);
    return [...section.querySelectorAll(".queue-item")].map((item) =>
      [...item.querySelectorAll(".queue-text span, button")].map((part) => part.textContent).join("|"));
  });
  assert.deepEqual(items, [
    "5 类服务等你决定能不能打开|SSH、SMB、FTP、NFS…|去决定",
    `「Wiki」的宿主地址需要确认|${zh["entry.edit"]}`,
    `「Cam」有一个来源未验证的图标|${zh["icon.confirm"]}`,
  ]);
  await page.evaluate(() => openInbox("other"));
  await page.click(`.ledger-queue button:text("${zh["entry.edit"]}")`);
  assert.ok(await page.isHidden("#protocols"));
  await page.click(`.ledger-queue button:text("${zh["icon.confirm"]}")`);
  assert.deepEqual(await page.evaluate(() => calls), ["entry 5", "icon 6 abc"]);
  await page.click(`.ledger-queue button:text("${zh["queue.decide"]}")`);
  assert.equal(await page.evaluate(() => [protocolsOpen, inboxTab].join()), "true,protocols");

  const calm = await page.evaluate(() => {
    state.policies = [];
    state.capabilities = [];
    const section = ledgerQueue();
    return [section.className, section.textContent];
  });
  assert.deepEqual(calm, ["ledger-queue calm", `${zh["queue.title"]} ${zh["queue.none"]}`]);
  await view.finish();
});

test("a failed candidate load keeps the lists", async () => {
  let fail = false;
  const view = await inboxPage({}, null, {
    async routes(context) {
      await context.route(`${server.url}/api/candidates`, (route) => fail
        ? route.fulfill({ status: 501, body: "" })
        : route.fulfill(json({ candidates: [candidate(1, "http", 80)], similar: [] })));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => candidates.length === 1);
  fail = true;
  await page.evaluate(() => loadCandidates());
  assert.equal(await page.evaluate(() => candidates.length), 1);
  assert.equal(await page.textContent("#protocol-alert"), "1");
  await view.finish();
});
