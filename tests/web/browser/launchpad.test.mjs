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

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function until(check, what) {
  for (let round = 0; round < 500; round += 1) {
    if (await check()) return;
    await sleep(20);
  }
  assert.fail(`waited in vain for ${what}`);
}

const NAMES = { 101: "Photos", 201: "files", 202: "shell", 401: "nas-a", 501: "nas-b", 601: "a $& b" };

function fullPin(pin) {
  const id = pin.capability_id;
  return { capability_id: id, scheme: pin.scheme ?? null, section: pin.section || "", name: pin.missing ? "" : NAMES[id] ?? `Service ${id}`,
    last_name: pin.missing ? "Old printer" : undefined, entity_name: pin.entity_name ?? "", kind: "application",
    missing: Boolean(pin.missing) };
}

// A stand-in pin board that checks revisions like the server does.
function pinBoard(pins) {
  const board = { revision: 5, pins: pins.map(fullPin), puts: [], gets: 0, refuse: 0 };
  board.handle = async (route) => {
    const request = route.request();
    if (request.method() === "GET") {
      board.gets += 1;
      return route.fulfill(json({ revision: board.revision, pins: board.pins }));
    }
    const body = JSON.parse(request.postData());
    board.puts.push(body);
    if (board.refuse > 0 || body.revision !== board.revision) {
      board.refuse = Math.max(0, board.refuse - 1);
      return route.fulfill({ status: 409, contentType: "application/json", body: '{"error":"superseded","message":"x"}' });
    }
    board.revision += 1;
    board.pins = body.pins.map(fullPin);
    return route.fulfill(json({ revision: board.revision, pins: board.pins }));
  };
  return board;
}

async function boardPage(board, options = {}) {
  return openPage(browser, server, Object.assign({}, options, {
    async before(page, context) {
      await recordOpens(page);
      await context.route(`${server.url}/api/state`, (route) => route.fulfill(json(fixtureState())));
      if (board) await context.route(`${server.url}/api/projections/start-page/pins`, board.handle);
      if (options.before) await options.before(page, context);
    },
  }));
}

const order = (body) => body.pins.map((pin) => `${pin.section || "-"}:${pin.capability_id}`);
const tiles = (page) => page.$$eval("#launchpad-list .pin-zone", (zones) => zones.map((zone) =>
  `${zone.dataset.section || "-"}=${[...zone.querySelectorAll(".tile")].map((tile) => tile.dataset.capability).join(",")}`));
const toastText = (page) => page.textContent("#toast .toast-text");

test("two quick toggles chain their revisions through the real pins route", async () => {
  // The real route pins only what exists: two bookmarks.
  const ids = [];
  for (const name of ["Alpha", "Beta"]) {
    const made = await server.api("POST", "/api/bookmarks", { url: `http://192.0.2.1/${name}`, name });
    assert.ok(made.status < 300, made.text);
    ids.push(`bookmark:${made.json.id}`);
  }
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForFunction((want) => want.every((id) => bookmarkById(id)), ids);
  const answers = [];
  page.on("response", (answer) => {
    if (answer.request().method() === "PUT") answers.push(answer);
  });
  await page.evaluate(([first, second]) => {
    togglePin(first, null);
    return togglePin(second, null);
  }, ids);
  await until(() => answers.length === 2, "two saves");
  const [first, second] = answers;
  assert.equal(first.status(), 200);
  assert.equal(second.status(), 200);
  const firstBody = await first.json();
  assert.equal(JSON.parse(second.request().postData()).revision, firstBody.revision);
  assert.deepEqual(JSON.parse(second.request().postData()).pins, ids.map((id) => ({ capability_id: id, scheme: null, section: "" })));
  const stored = await server.api("GET", "/api/projections/start-page/pins");
  assert.deepEqual(stored.json.pins.map((pin) => pin.capability_id), ids);
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 2);
  assert.deepEqual(await page.$$eval(".tile-name", (names) => names.map((name) => name.textContent)), ["Alpha", "Beta"]);
  // Leave the shared server's board and bookmarks as they were for the other tests.
  await server.api("PUT", "/api/projections/start-page/pins", { revision: stored.json.revision, pins: [] });
  for (const id of ids) await server.api("DELETE", `/api/bookmarks/${id.slice("bookmark:".length)}`);
  await view.finish();
});

test("with 64 pins no way of pinning sends anything", async () => {
  const board = pinBoard(Array.from({ length: 64 }, (_, at) => ({ capability_id: `x${at}` })));
  // Tall enough that a chip and the tiles are in view together for the drag.
  const view = await boardPage(board, {
    viewport: { width: 1280, height: 2400 },
    async before(page, context) {
      // An answer older than the page's world would be searched again and again, redrawing the
      // results under the click; this one is never older.
      await context.route(`${server.url}/api/resolve*`, (route) => route.fulfill(json({ query: "photos",
        revision: Number.MAX_SAFE_INTEGER,
        hits: [{ capability_id: "101", scheme: "http", name: "Photos", entity_name: "x", kind: "application", launchable: true }] })));
    },
  });
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 64);
  const ways = [
    ["search pin toggle", async () => {
      await page.fill("#q", "photos");
      assert.equal(await page.getAttribute(".result-pin", "data-tip"), "Alt+P");
      await page.locator(".result-pin").click();
    }],
    ["Alt+P in the results", async () => {
      await page.locator("#q").press("Alt+p");
    }],
    ["menu pin", async () => {
      await page.keyboard.press("Escape");
      await page.locator('.device[data-entity="2"] .chip').click();
      await page.locator('.device[data-entity="2"] .menu-pin').first().click();
    }],
    ["chip drop", async () => {
      await page.locator("h1").click();
      await page.locator('.device[data-entity="1"] .chip').dragTo(page.locator("#launchpad-list .tile").first());
    }],
  ];
  for (const [way, act] of ways) {
    await page.evaluate(() => dismissToast());
    await act();
    await page.waitForFunction(() => !document.getElementById("toast")?.hidden, null, { timeout: 5000 }).catch(() => {});
    assert.equal(await toastText(page), "启动台最多放 64 个", way);
  }
  assert.equal(board.puts.length, 0);
  await view.finish();
});

test("keyboard moves stay within their section; Delete removes with an undo", async () => {
  const board = pinBoard([{ capability_id: "101" }, { capability_id: "201" }, { capability_id: "202", section: "S" },
    { capability_id: "401", section: "S" }]);
  const view = await boardPage(board);
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 4);
  const open = (id) => page.locator(`.tile[data-capability="${id}"] .tile-open`);
  const cases = [
    ["last loose tile right", "201", "Alt+ArrowRight", null],
    ["first section tile left", "202", "Alt+ArrowLeft", null],
    ["last tile right", "401", "Alt+ArrowRight", null],
    ["first loose tile right", "101", "Alt+ArrowRight", ["-:201", "-:101", "S:202", "S:401"]],
    ["section tile left", "401", "Alt+ArrowLeft", ["-:201", "-:101", "S:401", "S:202"]],
  ];
  for (const [name, id, key, expected] of cases) {
    const sent = board.puts.length;
    await open(id).focus();
    await open(id).press(key);
    if (expected === null) {
      await sleep(100);
      assert.equal(board.puts.length, sent, name);
    } else {
      await until(() => board.puts.length === sent + 1, name);
      assert.deepEqual(order(board.puts.at(-1)), expected, name);
      await page.waitForFunction((want) => document.activeElement?.closest(".tile")?.dataset.capability === want, id);
    }
  }
  await open("202").press("Delete");
  await until(() => board.puts.length === 3, "the removal");
  assert.deepEqual(order(board.puts.at(-1)), ["-:201", "-:101", "S:401"]);
  assert.equal(await toastText(page), "已移除「shell」");
  await page.locator("#toast .toast-undo").click();
  await until(() => board.puts.length === 4, "the undo");
  assert.deepEqual(order(board.puts.at(-1)), ["-:201", "-:101", "S:401", "S:202"]);
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 4);
  await view.finish();
});

test("tiles drag between sections and onto their own place", async () => {
  const board = pinBoard([{ capability_id: "101" }, { capability_id: "201" }, { capability_id: "202", section: "S" },
    { capability_id: "401", section: "S" }]);
  const view = await boardPage(board);
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 4);
  const tile = (id) => page.locator(`.tile[data-capability="${id}"]`);
  const cases = [
    ["onto its own place", "201", "201", "left", ["-:101", "-:201", "S:202", "S:401"]],
    ["before a tile of another section", "101", "401", "left", ["-:201", "S:202", "S:101", "S:401"]],
    ["after the last tile of a section", "201", "401", "right", ["S:202", "S:101", "S:401", "S:201"]],
  ];
  for (const [name, from, to, side, expected] of cases) {
    const sent = board.puts.length;
    // A render after the last save can replace the tile while it is measured: measure again then.
    let box = null;
    await until(async () => (box = await tile(to).boundingBox()) !== null, `${name}: the target tile`);
    const targetPosition = { x: side === "left" ? 5 : box.width - 5, y: box.height / 2 };
    await tile(from).dragTo(tile(to), { sourcePosition: { x: 10, y: 10 }, targetPosition });
    await until(() => board.puts.length === sent + 1, name);
    assert.deepEqual(order(board.puts.at(-1)), expected, name);
    // The page draws the board again when the save answers; the next drag starts after that.
    await page.waitForFunction(() => pinsSaving === 0 && !document.body.classList.contains("carrying"));
    const drawn = (await tiles(page)).flatMap((zone) => {
      const [section, ids] = zone.split("=");
      return ids ? ids.split(",").map((id) => `${section}:${id}`) : [];
    });
    assert.deepEqual(drawn, expected, `${name}: the board drawn as saved`);
  }
  assert.deepEqual(await tiles(page), ["-=", "S=202,101,401,201"]);
  assert.equal(await page.getAttribute('.pin-zone[data-section=""]', "class"), "pin-zone empty-zone loose");
  assert.equal(await page.textContent('.pin-zone[data-section=""] .tiles-empty'), "拖到这里");
  await view.finish();
});

test("section names: limits, blanks, taken names, drafts and the section limit", async () => {
  const board = pinBoard([{ capability_id: "101", section: "A" }, { capability_id: "201", section: "A" },
    { capability_id: "202", section: "B" }, { capability_id: "601" }]);
  const view = await boardPage(board);
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 4);
  const rename = async (from, value, key = "Enter") => {
    await page.locator(`.pin-zone[data-section="${from}"] .pin-name`).click();
    await page.locator(".pin-rename").fill(value);
    await page.locator(".pin-rename").press(key);
  };
  const cases = [
    ["25 characters", "A", "x".repeat(25), 0, ["A", "B"]],
    ["24 astral characters", "A", "😀".repeat(24), 1, ["😀".repeat(24), "B"]],
    ["a control character", "B", "B\u0007", 0, null],
    ["unchanged", "B", "  B ", 0, null],
    ["taken", "B", "😀".repeat(24), 0, null],
  ];
  for (const [name, from, value, sends, sections] of cases) {
    const sent = board.puts.length;
    await rename(from, value);
    if (sends) await until(() => board.puts.length === sent + sends, name);
    else await sleep(100);
    assert.equal(board.puts.length, sent + sends, name);
    if (sections) assert.deepEqual(await page.$$eval(".pin-name", (names) => names.map((n) => n.textContent)), sections, name);
  }
  assert.equal(await toastText(page), "已经有叫「😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀」的分区了");

  // Escape cancels without closing anything else; blanks remove the section with an undo.
  await page.locator('.pin-zone[data-section="B"] .pin-name').click();
  await page.locator(".pin-rename").press("Escape");
  assert.equal(await page.locator(".pin-rename").count(), 0);
  const sent = board.puts.length;
  await rename("B", "   ");
  await until(() => board.puts.length === sent + 1, "the removal");
  assert.deepEqual(order(board.puts.at(-1)), ["-:601", "-:202", `${"😀".repeat(24)}:101`, `${"😀".repeat(24)}:201`]);
  assert.equal(await toastText(page), "已删除分区「B」");
  await page.locator("#toast .toast-undo").click();
  await until(() => board.puts.length === sent + 2, "the undo");
  assert.deepEqual(order(board.puts.at(-1)), ["-:601", `${"😀".repeat(24)}:101`, `${"😀".repeat(24)}:201`, "B:202"]);

  // A new section is a draft until a pin lands in it; twelve hide the button.
  await page.locator("#pin-add").click();
  assert.equal(await page.inputValue(".pin-rename"), "分区 3");
  await page.locator(".pin-rename").press("Enter");
  assert.equal(await page.textContent('.pin-zone[data-section="分区 3"] .tiles-empty'), "把服务拖进这个分区");
  for (let round = 0; round < 9; round += 1) {
    await page.locator("#pin-add").click();
    await page.locator(".pin-rename").press("Enter");
  }
  assert.equal(await page.locator(".pin-zone[data-section]:not([data-section=''])").count(), 12);
  assert.ok(await page.isHidden("#pin-add"));
  assert.equal(board.puts.length, sent + 2);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll(".pin-head").length === 2);
  assert.ok(await page.isVisible("#pin-add"));
  await view.finish();
});

test("a refused save tells the conflict, reloads, and a $& in a name stays literal", async () => {
  const board = pinBoard([{ capability_id: "601" }, { capability_id: "101" }]);
  const view = await boardPage(board);
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 2);
  await page.locator('.tile[data-capability="601"] .tile-remove').click();
  assert.equal(await toastText(page), "已移除「a $& b」");
  await until(() => board.puts.length === 1, "the save");

  board.refuse = 1;
  const gets = board.gets;
  await page.evaluate(() => togglePin("201", "smb"));
  await until(() => board.gets > gets, "the reload");
  assert.equal(await toastText(page), "启动台已经在别处改过，已重新载入");
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 1);
  await view.finish();
});

test("a missing pin is inert, says so and can be removed; a denied service opens from its tile", async () => {
  const board = pinBoard([{ capability_id: "900", missing: true }, { capability_id: "102", scheme: "https", entity_name: "Device aa:bb" },
    { capability_id: "401", entity_name: "nas-a" }, { capability_id: "501", entity_name: "Big NAS" }]);
  const view = await boardPage(board);
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#launchpad-list .tile").length === 4);
  assert.deepEqual(await page.$$eval(".tile", (all) => all.map((tile) => [tile.querySelector(".tile-name").textContent,
    tile.querySelector(".tile-host").textContent])), [["Old printer", "暂时找不到"], ["Service 102", ""], ["nas-a", ""],
    ["nas-b", "Big NAS"]]);
  const missing = page.locator('.tile[data-capability="900"]');
  assert.equal(await missing.locator(".tile-open").getAttribute("aria-disabled"), "true");
  await missing.locator(".tile-open").click({ force: true });
  await page.locator('.tile[data-capability="102"] .tile-open').click();
  await page.waitForFunction(() => window.opened.length >= 2);
  assert.deepEqual(await page.evaluate(() => window.opened), ["https://10.0.0.1/ _blank noopener", "POST /api/launches"]);
  await missing.locator(".tile-remove").click();
  await until(() => board.puts.length === 1, "the removal");
  assert.equal(await toastText(page), "已移除「Old printer」");
  await view.finish();
});

// The canvas: an init script logs every drawImage and fillRect with its opacity and compositing.
async function canvasPage(background, options = {}) {
  const fetched = [];
  const view = await openPage(browser, server, {
    deviceScaleFactor: options.scale,
    colorScheme: options.colorScheme,
    async before(page, context) {
      if (options.bg) {
        // The page's own sheet carries the background colour from the first draw on.
        await context.route(`${server.url}/app.css`, async (route) => {
          const sheet = await route.fetch();
          route.fulfill({ response: sheet, body: `${await sheet.text()}\n:root { --bg: ${options.bg} !important; }\n` });
        });
      }
      await page.addInitScript(() => {
        window.drawn = [];
        const proto = CanvasRenderingContext2D.prototype;
        const drawImage = proto.drawImage;
        proto.drawImage = function (...args) {
          if (this.canvas.id === "backdrop") window.drawn.push({ op: "image", alpha: this.globalAlpha, src: args[0].src || "" });
          return drawImage.apply(this, args);
        };
        const fillRect = proto.fillRect;
        proto.fillRect = function (...args) {
          if (this.canvas.id === "backdrop") {
            const kind = this.fillStyle instanceof CanvasPattern ? "grain" : this.fillStyle instanceof CanvasGradient ? "fade" : "plain";
            window.drawn.push({ op: kind, alpha: this.globalAlpha, comp: this.globalCompositeOperation });
          }
          return fillRect.apply(this, args);
        };
      });
      await context.route(`${server.url}/api/projections/start-page/background`, (route) => route.fulfill(json(background())));
      await context.route(`${server.url}/api/projections/start-page/skins/*/patterns/*`, (route) => {
        fetched.push(new URL(route.request().url()).pathname);
        route.fulfill({ status: 200, contentType: "image/svg+xml",
          body: '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="currentColor"/></svg>' });
      });
      await context.route(`${server.url}/bg.svg*`, (route) => route.fulfill({ status: 200, contentType: "image/svg+xml",
        body: '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="red"/></svg>' }));
    },
  });
  view.fetched = fetched;
  return view;
}

const pattern = (changes = {}) => Object.assign({ kind: "karvo", pattern: "arcs", strength: 100, image: null, skin_id: "paper",
  patterns: [{ id: "arcs", name: { en: "Arcs" }, dark: true, grain: 1 }] }, changes);

async function redraw(page, until) {
  await page.evaluate(() => {
    window.drawn = [];
    scheduleBackdrop();
  });
  await page.waitForFunction(until);
  return page.evaluate(() => window.drawn);
}

test("the canvas doubles at most, covers with the image and passes the pattern by strength", async () => {
  let settings = pattern({ strength: 200 });
  const view = await canvasPage(() => settings, { scale: 3, bg: "#808080" });
  const { page } = view;
  await page.waitForFunction(() => window.drawn.some((entry) => entry.op === "image"));
  const size = await page.evaluate(() => [document.getElementById("backdrop").width, window.innerWidth * 2,
    document.getElementById("backdrop").height, window.innerHeight * 2]);
  assert.deepEqual([size[0], size[2]], [size[1], size[3]]);
  const passes = await redraw(page, () => window.drawn.some((entry) => entry.op === "grain"));
  assert.deepEqual(passes.map((entry) => [entry.op, entry.alpha, entry.comp].filter((v) => v !== undefined)),
    [["image", 1], ["image", 1], ["fade", 1, "destination-out"], ["grain", 1, "source-over"]]);
  assert.deepEqual(view.fetched, ["/api/projections/start-page/skins/paper/patterns/arcs.svg"]);

  // A fresh picture each time. Every draw the page asks for has run by the frame after its load
  // event, whatever the load of the machine; a load event that comes after the picture was drawn
  // (the picture counts as complete a little before the event) must not draw it again.
  for (const [strength, alpha, url] of [[200, 1, "/bg.svg"], [100, 0.5, "/bg.svg?half"]]) {
    settings = { kind: "image", strength, image: { url }, patterns: [] };
    const drawn = await page.evaluate(async () => {
      const nextFrame = () => new Promise((done) => requestAnimationFrame(done));
      window.drawn = [];
      await loadWallpaper();
      const { picture } = wallpaperImage;
      await new Promise((done) => picture.addEventListener("load", done, { once: true }));
      await nextFrame();
      const loaded = window.drawn.slice();
      picture.dispatchEvent(new Event("load"));
      await nextFrame();
      return { loaded, late: window.drawn.slice(loaded.length) };
    });
    assert.deepEqual(drawn.loaded.map((entry) => [entry.op, entry.alpha]), [["image", alpha]], `strength ${strength}`);
    assert.deepEqual(drawn.late, [], `a late load event at strength ${strength}`);
    const again = await redraw(page, () => window.drawn.some((entry) => entry.op === "image"));
    assert.deepEqual(again.map((entry) => [entry.op, entry.alpha]), [["image", alpha]], `redrawn at ${strength}`);
  }
  await view.finish();
});

test("the background colour decides the scheme; grain 0 draws none; accents are cached", async () => {
  let settings = pattern();
  const view = await canvasPage(() => settings, { bg: "#6e6e6e" });
  const { page } = view;
  await page.waitForFunction(() => window.drawn.some((entry) => entry.op === "image"));
  assert.deepEqual(view.fetched, ["/api/projections/start-page/skins/paper/patterns/arcs.dark.svg"]);
  await page.addStyleTag({ content: ":root { --bg: #808080 !important; }" });
  await redraw(page, () => window.drawn.some((entry) => entry.op === "image"));
  assert.deepEqual(view.fetched.slice(1), ["/api/projections/start-page/skins/paper/patterns/arcs.svg"]);

  await page.addStyleTag({ content: ":root { --accent: #ff0000 !important; }" });
  await redraw(page, () => window.drawn.some((entry) => entry.op === "image"));
  assert.equal(view.fetched.length, 3);
  await page.evaluate(() => document.querySelectorAll("style:not(#appearance)").forEach((sheet) => {
    if (/ff0000/.test(sheet.textContent)) sheet.remove();
  }));
  await redraw(page, () => window.drawn.some((entry) => entry.op === "image"));
  assert.equal(view.fetched.length, 3, "the former accent reuses its picture");

  settings = pattern({ patterns: [{ id: "arcs", dark: false, grain: 0 }] });
  await page.evaluate(() => loadWallpaper());
  const drawn = await redraw(page, () => window.drawn.some((entry) => entry.op === "fade"));
  assert.ok(!drawn.some((entry) => entry.op === "grain"));
  assert.deepEqual(await page.evaluate(() => {
    const next = seeded(20261005);
    return [next(), next(), next()];
  }), [0.5675064628012478, 0.2662253996822983, 0.14650599937886]);
  await view.finish();
});

test("a recoloured pattern only ever becomes a picture", async () => {
  const view = await canvasPage(() => pattern());
  const { page } = view;
  await page.waitForFunction(() => window.drawn.some((entry) => entry.op === "image"));
  const drawn = await page.evaluate(() => window.drawn.find((entry) => entry.op === "image").src);
  assert.match(drawn, /^blob:/);
  assert.equal(await page.evaluate(() => document.querySelectorAll("body svg rect").length), 0);
  await view.finish();
});
