// What the open ledger's markup costs the browser, by kind of element: the ledger body rebuilt in
// place from its own markup (parse, style, layout and the next frame, by the page's clock), as it
// is and with one kind of element taken out. Run by bench/page.sh with BENCH_PAGE_SCRIPT set to
// this file; prints one line per variant, "devices<TAB>measure<TAB>value".
//
//   node bench/page-kinds.mjs URL DEVICES [LABEL]
//
// A full garbage collection runs before every build, and the variants take turns round by round
// after one round that is not counted: without that, whichever build meets the collector of the
// one before it looks up to 50 % dearer, more than the differences sought here.
import { launch, openPage } from "../tests/web/harness.mjs";
import { ledgerBodyBuilt, sleep, spread } from "./page-lib.mjs";

const [url, devices, label] = process.argv.slice(2);
if (!url || !devices) {
  console.error("usage: node bench/page-kinds.mjs URL DEVICES [LABEL]");
  process.exit(2);
}
const ROUNDS = Number(process.env.BENCH_PAGE_ROUNDS || (Number(devices) > 500 ? 5 : 9));

// Each variant removes whole elements from the markup; none of these kinds nests in itself here.
const cut = (tag) => (markup) => markup.replace(new RegExp(`<${tag}[\\s\\S]*?</${tag}>`, "g"), "");
const VARIANTS = [
  ["as drawn", (markup) => markup],
  ["without inline SVG drawings", cut("svg")],
  ["without group pickers", cut("select")],
  ["without icon menus", cut("details")],
  ["without buttons", cut("button")],
  ["without all four", (markup) => ["svg", "select", "details", "button"].reduce((left, tag) => cut(tag)(left), markup)],
];

const browser = await launch(["--js-flags=--expose-gc"]);
try {
  const view = await openPage(browser, { url }, { viewport: { width: 1440, height: 900 }, locale: "en-US" });
  const { page } = view;
  await page.waitForFunction(() => document.querySelectorAll("#groups .group").length > 0, null, { timeout: 60_000 });
  await sleep(1000);
  await page.click("#count");
  await page.waitForFunction(() => document.querySelector("#ledger-body > .ledger-table"), null, { timeout: 60_000 });
  await sleep(1500);
  const shown = await page.evaluate(() => document.getElementById("ledger-body").innerHTML);
  const markups = VARIANTS.map(([, make]) => make(shown));
  const times = VARIANTS.map(() => []);
  const elements = [];
  for (let round = 0; round <= ROUNDS; round += 1) {
    // Each round starts at another variant: a build is dearer right after a small one.
    for (let step = 0; step < VARIANTS.length; step += 1) {
      const index = (round + step) % VARIANTS.length;
      await page.evaluate(async () => {
        const body = document.getElementById("ledger-body");
        body.replaceChildren();
        void body.offsetHeight;
        globalThis.gc();
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 30)));
      });
      const took = await page.evaluate(ledgerBodyBuilt, markups[index]);
      if (round === 0) elements[index] = await page.$$eval("#ledger-body *", (found) => found.length);
      if (round > 0) times[index].push(took);
      await sleep(100);
    }
  }
  VARIANTS.forEach(([name], index) => {
    const measure = `markup floor, ${name}` + (label ? ` (${label})` : "");
    console.log(`${devices}\tpage ${measure}\t${spread(times[index])}, ${elements[index]} elements`);
  });
} finally {
  await browser.close();
}
