// Shared helpers of the browser tests: a real server in a temporary data directory, headless
// Chromium, and pages whose requests and errors are recorded and checked at the end.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, readFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const BINARY = process.env.KARVO_BINARY;
const CHROMIUM = process.env.KARVO_CHROMIUM;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function startServer(options = {}) {
  assert.ok(BINARY, "KARVO_BINARY names the server binary");
  const tmp = mkdtempSync(path.join(os.tmpdir(), "karvo-web-"));
  const data = path.join(tmp, "data");
  const home = path.join(tmp, "home");
  mkdirSync(home);
  const port = await freePort();
  const env = {
    ...process.env,
    KARVO_UPDATE_CHECK: "0",
    KARVO_OTA_BOOTED: "1",
    HOME: home,
    ...(options.env || {}),
  };
  delete env.KARVO_RELEASE_BASE;
  const child = spawn(
    "setpriv",
    ["--pdeathsig", "KILL", BINARY, "--bind", `127.0.0.1:${port}`, "--data", data],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  let ended = null;
  child.on("exit", (code) => { ended = code; });
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 60_000;
  for (;;) {
    if (ended !== null) throw new Error(`the server ended at start (status ${ended}): ${stderr}`);
    try {
      const answer = await fetch(url + "/");
      if (answer.ok) break;
    } catch {}
    if (Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error("the server did not listen within 60 s");
    }
    await sleep(100);
  }
  return {
    url,
    data,
    // A JSON API call; writes carry the header the server asks of the page.
    async api(method, route, body) {
      const headers = {};
      if (method !== "GET" && method !== "HEAD") headers["x-karvo-request"] = "1";
      if (body !== undefined) headers["content-type"] = "application/json";
      const answer = await fetch(url + route, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await answer.text();
      let json = null;
      try { json = JSON.parse(text); } catch {}
      return { status: answer.status, json, text };
    },
    async stop() {
      if (ended === null) {
        const done = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await done;
      }
      rmSync(tmp, { recursive: true, force: true });
    },
  };
}

// Extra command-line flags for the browser are for benchmarks (a garbage collector the page can call).
export async function launch(extraArgs = []) {
  assert.ok(CHROMIUM, "KARVO_CHROMIUM names the browser");
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

// A page in a fresh context. Requests to other hosts are answered empty. `finish()` fails on any
// page error, console error or a request whose x-karvo-request header does not fit its method.
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1280, height: 800 },
    locale: options.locale || "zh-CN",
    colorScheme: options.colorScheme || "dark",
    deviceScaleFactor: options.deviceScaleFactor || 1,
    timezoneId: options.timezoneId,
    // A phone: touch events and a coarse pointer.
    hasTouch: Boolean(options.touch),
    isMobile: Boolean(options.touch),
  });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on("pageerror", (error) => errors.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    if (message.text().startsWith("Failed to load resource")) return;
    errors.push(`console: ${message.text()}`);
  });
  page.on("request", (request) => {
    if (!request.url().startsWith(server.url)) return;
    requests.push({
      method: request.method(),
      url: request.url(),
      path: new URL(request.url()).pathname + new URL(request.url()).search,
      headers: request.headers(),
      body: request.postData(),
    });
  });
  await context.route(
    (url) => !url.href.startsWith(server.url) && !url.href.startsWith("data:"),
    (route) => route.fulfill({ status: 204, body: "" }),
  );
  if (options.before) await options.before(page, context);
  await page.goto(server.url + (options.path || "/"));
  return {
    page,
    context,
    errors,
    requests,
    // The whole page; with a target, the viewport scrolled to show it.
    async shot(name, target) {
      const folder = process.env.KARVO_WEB_SHOTS;
      if (!folder) return;
      mkdirSync(folder, { recursive: true });
      if (target) await page.locator(target).first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage: !target });
    },
    async finish(name) {
      if (name) await this.shot(name);
      await context.close();
      for (const request of requests) {
        const marked = request.headers["x-karvo-request"] === "1";
        if (request.method === "GET" || request.method === "HEAD") {
          assert.ok(!("x-karvo-request" in request.headers), `GET with the header: ${request.path}`);
        } else {
          assert.ok(marked, `${request.method} without the header: ${request.path}`);
        }
      }
      assert.deepEqual(errors, []);
    },
  };
}

// An SSE answer whose frames are the given [event, data] pairs.
export function eventStream(frames) {
  return {
    status: 200,
    headers: { "content-type": "text/event-stream", "cache-control": "no-cache" },
    // A long retry keeps the browser from replaying the frames while a test runs.
    body: "retry: 3600000\n\n" + frames.map(([event, data]) => `event: ${event}\ndata: ${data}\n\n`).join(""),
  };
}

// The fixture state, with the given members replaced.
export function fixtureState(changes = {}) {
  const file = new URL("./fixtures/state.json", import.meta.url);
  return Object.assign(JSON.parse(readFileSync(file, "utf8")), changes);
}

export function locale(id) {
  const file = new URL(`../../web/locales/${id}.json`, import.meta.url);
  const pack = JSON.parse(readFileSync(file, "utf8"));
  return { locale_id: pack.id, name: pack.name, strings: pack.strings, queries: pack.queries, revision: 1, saved: true };
}

export const json = (value) => ({ status: 200, contentType: "application/json", body: JSON.stringify(value) });

// Records, in page order, every address the page opens through a temporary link and every
// launch record it posts, instead of opening new tabs or protocol handlers.
export async function recordOpens(page) {
  await page.addInitScript(() => {
    window.opened = [];
    HTMLAnchorElement.prototype.click = function () {
      window.opened.push(`${this.href} ${this.target} ${this.rel}`);
    };
    const fetchBefore = window.fetch;
    window.fetch = function (resource, options) {
      if (String(resource).endsWith("/api/launches")) window.opened.push("POST /api/launches");
      return fetchBefore.call(this, resource, options);
    };
  });
}
