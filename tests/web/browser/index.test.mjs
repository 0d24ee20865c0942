import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launch, openPage } from "../harness.mjs";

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

test("the page renders cleanly with the wordmark and the built-in texts", async () => {
  const view = await openPage(browser, server);
  const { page } = view;
  await page.waitForLoadState("load");
  assert.equal(await page.title(), "KARVO");
  assert.equal(await page.getAttribute("html", "lang"), "zh");
  const wordmark = page.locator("h1 svg.wordmark");
  assert.equal(await wordmark.count(), 1);
  const box = await wordmark.boundingBox();
  assert.ok(box && box.width > 100 && box.height > 20, JSON.stringify(box));
  assert.equal(await wordmark.getAttribute("aria-hidden"), "true");
  // The style sheet recolours the wordmark from the skin's tokens.
  const colours = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return {
      accent: style.getPropertyValue("--accent").trim(),
      stroke: getComputedStyle(document.querySelector(".wordmark ellipse")).stroke,
    };
  });
  assert.equal(colours.accent, "#c4a574");
  assert.equal(colours.stroke, "rgb(196, 165, 116)");
  assert.ok(await page.locator("#q").isVisible());
  await view.finish("index");
});
