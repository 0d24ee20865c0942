// The page's main thread on a seeded world, in Chromium at 1440×900: opening the ledger, one
// world change while it is open, keystrokes in its filter, and the browser rebuilding the same
// ledger from its own markup. Run by bench/page.sh, which starts the server; this prints one
// line per figure, "devices<TAB>measure<TAB>value".
//
//   node bench/page.mjs URL DEVICES [LABEL]
//
// Main-thread time comes from a Chromium trace of each step: the renderer's top-level tasks
// (RunTask) on its main thread, those of 1 ms or more. The keystrokes are timed by the page's
// own Event Timing entries (from the key's event to the next frame presented), the markup
// floor by the page's clock.
import { launch, openPage } from "../tests/web/harness.mjs";
import { ledgerBodyBuilt, ms, sleep, spread } from "./page-lib.mjs";

const [url, devices, label] = process.argv.slice(2);
if (!url || !devices) {
  console.error("usage: node bench/page.mjs URL DEVICES [LABEL]");
  process.exit(2);
}
const OPENS = Number(process.env.BENCH_PAGE_OPENS || 5);
const CHANGES = Number(process.env.BENCH_PAGE_CHANGES || 5);
const KEYS = "router";
// A step is over once the page's timers have run on time (late by 4 ms at most) for this long.
const QUIET_MS = 400;
// No step waits longer than this for its end.
const STEP_LIMIT_MS = 60_000;
const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel"];

function row(measure, value) {
  const name = label ? `page ${measure} (${label})` : `page ${measure}`;
  console.log(`${devices}\t${name}\t${value}`);
}

// The top-level tasks of the renderer's main thread in a trace, in microseconds of the trace clock.
function mainTasks(trace) {
  const events = JSON.parse(trace.toString("utf8")).traceEvents;
  const mains = new Set(events.filter((event) => event.ph === "M" && event.name === "thread_name" &&
    event.args && event.args.name === "CrRendererMain").map((event) => `${event.pid}:${event.tid}`));
  const tasks = events.filter((event) => event.ph === "X" && event.name === "RunTask" && mains.has(`${event.pid}:${event.tid}`))
    .map((event) => ({ start: event.ts, end: event.ts + (event.dur || 0), thread: `${event.pid}:${event.tid}` }));
  // The page's own renderer is the one that worked most.
  const work = new Map();
  for (const task of tasks) work.set(task.thread, (work.get(task.thread) || 0) + task.end - task.start);
  const page = [...work.entries()].sort((a, b) => b[1] - a[1])[0];
  const marks = events.filter((event) => event.name === "bench-step" && event.ph !== "M").map((event) => event.ts);
  return { tasks: page ? tasks.filter((task) => task.thread === page[0]).sort((a, b) => a.start - b.start) : [], marks };
}

// Traces one step: `act` starts it, then the step lasts at least `least` ms and until the main
// thread has been quiet. Nothing polls inside the page but these small timers: a query over the
// whole ledger each frame would be counted as the page's work.
async function traced(browser, page, act, least = 0) {
  await browser.startTracing(page, { categories: CATEGORIES });
  await page.evaluate(() => performance.mark("bench-step"));
  const started = Date.now();
  await act();
  let lastBusy = Date.now();
  // Quiet is judged from the page: a chain of timers each late by less than a few milliseconds.
  while ((Date.now() - lastBusy < QUIET_MS || Date.now() - started < least) && Date.now() - started < STEP_LIMIT_MS) {
    const late = await page.evaluate(() => new Promise((done) => {
      const asked = performance.now();
      setTimeout(() => done(performance.now() - asked), 0);
    }));
    if (late > 4) lastBusy = Date.now();
    await sleep(20);
  }
  const { tasks, marks } = mainTasks(await browser.stopTracing());
  const from = marks.length ? marks[0] : tasks.length ? tasks[0].start : 0;
  return tasks.filter((task) => task.end > from).map((task) => ({ start: task.start - from, end: task.end - from }));
}

// Busy time: tasks of 1 ms or more. The benchmark's own probes (a timer every 20 ms) stay well
// under that and are left out with the page's other sub-millisecond tasks. A step's span runs
// to the end of the last busy task.
const busy = (tasks) => tasks.filter((task) => task.end - task.start >= 1000);
const spanMs = (tasks, from) => (busy(tasks).length ? (Math.max(...busy(tasks).map((t) => t.end)) - from) / 1000 : 0);
const sumMs = (tasks) => busy(tasks).reduce((total, task) => total + task.end - task.start, 0) / 1000;

// Waits, polling from here, until the page answers true.
async function until(page, check, arg) {
  const started = Date.now();
  while (!(await page.evaluate(check, arg))) {
    if (Date.now() - started > STEP_LIMIT_MS) throw new Error(`waited in vain: ${check}`);
    await sleep(20);
  }
}

const ledgerShown = (page) => until(page, () => !document.getElementById("ledger").hidden &&
  Boolean(document.querySelector("#ledger-body > .ledger-table")));

// The first task after the mark that handled input starts the step.
function firstStart(tasks) {
  const first = busy(tasks)[0];
  return first ? first.start : 0;
}

// The pointer rests on the summary button before the trace starts, as a person's would; the
// click alone is traced, so that the first task is the click's.
async function openLedger(browser, page) {
  await page.locator("#count").scrollIntoViewIfNeeded();
  const box = await page.locator("#count").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await sleep(200);
  const tasks = await traced(browser, page, async () => {
    await page.mouse.down();
    await page.mouse.up();
    await ledgerShown(page);
  });
  return spanMs(tasks, firstStart(tasks));
}

async function closeLedger(page) {
  await page.keyboard.press("Escape");
  await until(page, () => document.getElementById("ledger").hidden);
  await sleep(300);
}

// Counts the paints of the ledger and of the home page's device groups: each replaces the
// children of its container.
async function countPaints(page) {
  await page.evaluate(() => {
    window.benchPaints = { ledger: 0, home: 0 };
    for (const [id, name] of [["ledger-body", "ledger"], ["groups", "home"]]) {
      new MutationObserver(() => { window.benchPaints[name] += 1; })
        .observe(document.getElementById(id), { childList: true });
    }
  });
}

// One manual observation of a new device. The server sends its events at once and one more
// when its first probe of the new address ends, about 2 s later: the step covers both.
const CHANGE_MS = 3000;
let posted = 0;
async function worldChange(browser, page) {
  posted += 1;
  const n = posted;
  const body = JSON.stringify({ label: `bench ${n}`, mac: `02:00:5e:03:00:${n.toString(16).padStart(2, "0")}`,
    endpoint: `http://10.253.0.${n}/` });
  const before = await page.evaluate(() => Object.assign({}, window.benchPaints));
  const tasks = await traced(browser, page, async () => {
    const answer = await fetch(`${url}/api/observations/manual`, { method: "POST", body,
      headers: { "content-type": "application/json", "x-karvo-request": "1" } });
    if (!answer.ok) throw new Error(`POST /api/observations/manual answered ${answer.status}`);
  }, CHANGE_MS);
  const after = await page.evaluate(() => Object.assign({}, window.benchPaints));
  const shown = await page.evaluate((name) => document.getElementById("ledger-body").textContent.includes(name), `bench ${n}`);
  if (!shown) throw new Error(`the ledger does not show bench ${n}`);
  return { ms: sumMs(tasks), ledger: after.ledger - before.ledger, home: after.home - before.home };
}

// Each key's Event Timing duration: from the key's event to the next frame presented.
async function keystrokes(page) {
  await page.evaluate(() => {
    window.benchKeys = [];
    new PerformanceObserver((found) => {
      for (const entry of found.getEntries()) {
        if (entry.name === "keydown") window.benchKeys.push(entry.duration);
      }
    }).observe({ type: "event", durationThreshold: 16, buffered: false });
  });
  await page.focus("#ledger-search");
  const times = [];
  for (const key of KEYS) {
    const before = await page.evaluate(() => window.benchKeys.length);
    await page.keyboard.press(key);
    // Below the threshold a key leaves no entry; the page's clock stands in for it then.
    const started = Date.now();
    while (Date.now() - started < 2000) {
      if (await page.evaluate((count) => window.benchKeys.length > count, before)) break;
      await sleep(20);
    }
    const entries = await page.evaluate(() => window.benchKeys.slice());
    times.push(entries.length > before ? entries[entries.length - 1] : 16);
    await sleep(200);
  }
  await page.fill("#ledger-search", "");
  await page.dispatchEvent("#ledger-search", "input");
  return times;
}

// The browser building the ledger's own markup in place: parse, style, layout and the next frame.
const markupFloor = (page) => page.evaluate(ledgerBodyBuilt, null);

const browser = await launch();
try {
  const view = await openPage(browser, { url }, { viewport: { width: 1440, height: 900 }, locale: "en-US" });
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#groups .group").length > 0 ||
    !document.getElementById("empty").hidden, null, { timeout: STEP_LIMIT_MS });
  await sleep(1000);
  const rows = [];
  const opens = [];
  for (let round = 0; round < OPENS; round += 1) {
    opens.push(await openLedger(browser, page));
    if (round === 0) rows.push(await page.$$eval("#ledger-body .ledger-table tbody tr", (found) => found.length));
    await closeLedger(page);
  }
  await countPaints(page);
  await openLedger(browser, page);
  const changes = [];
  for (let round = 0; round < CHANGES; round += 1) changes.push(await worldChange(browser, page));
  const keys = await keystrokes(page);
  const floors = [];
  for (let round = 0; round < 3; round += 1) floors.push(await markupFloor(page));
  row("ledger rows", String(rows[0]));
  row("open the ledger", spread(opens));
  row("one world change, main thread", spread(changes.map((change) => change.ms)));
  row("one world change, paints of the ledger / home groups",
    changes.map((change) => `${change.ledger}/${change.home}`).join(" "));
  row("filter keystroke", `${spread(keys.slice(1))}; first ${ms(keys[0])}`);
  row("markup floor", spread(floors));
  await view.finish();
} finally {
  await browser.close();
}
