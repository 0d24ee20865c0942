import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { read, parts, appScript } from "./sources.mjs";

test("the joined application script and the search script parse", () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "karvo-web-unit-"));
  try {
    for (const [name, text] of [["app.js", appScript()], ["search.js", read("search.js")]]) {
      const file = path.join(dir, name);
      writeFileSync(file, text);
      execFileSync(process.execPath, ["--check", file]);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("markup is written only by the one helper for constant SVG", () => {
  const sinks = /\b(innerHTML|outerHTML|insertAdjacentHTML|createContextualFragment|document\.write)\b/;
  const found = [];
  for (const { name, text } of parts("app", ".js")) {
    text.split("\n").forEach((line, index) => {
      if (sinks.test(line)) found.push(`${name}:${index + 1}: ${line.trim()}`);
    });
  }
  assert.equal(found.length, 1, found.join("\n"));
  const script = appScript();
  assert.ok(script.includes("function svgMarkup(svg, markup) {\n  svg.innerHTML = markup;"), found[0]);
  for (const { text } of parts("app", ".js")) assert.doesNotMatch(text, /\beval\(|new Function\(/);
});

test("the page template carries its head in order, no inline script and the built-in texts", () => {
  const page = read("index.html");
  assert.ok(page.startsWith("<!DOCTYPE html>\n<html lang=\"zh\">"));
  for (const placeholder of ["/*__APPEARANCE__*/", "<!--__WORDMARK__-->"]) {
    assert.equal(page.split(placeholder).length, 2, placeholder);
  }
  const head = page.slice(page.indexOf("<head>"), page.indexOf("</head>"));
  const order = [
    '<meta charset="utf-8">', 'name="viewport"', "<title>KARVO</title>",
    'href="/apple-touch-icon.png" sizes="180x180"', "/apple-touch-icon-167x167.png",
    "/apple-touch-icon-152x152.png", "/apple-touch-icon-120x120.png",
    "/favicon-32x32.png", "/favicon-16x16.png", "/favicon-32x32-dark.png", "/favicon-16x16-dark.png",
    "/site.webmanifest", 'href="/favicon.ico" sizes="any" type="image/x-icon"',
    'name="theme-color" content="#345e69"', 'href="/app.css"',
    '<style id="appearance">/*__APPEARANCE__*/</style>',
  ];
  let at = -1;
  for (const part of order) {
    const next = head.indexOf(part, at + 1);
    assert.ok(next > at, `head order at ${part}`);
    at = next;
  }
  assert.ok(head.trimEnd().endsWith("</style>"));
  assert.ok(page.indexOf('<script src="/search.js"></script>') < page.indexOf('<script src="/app.js"></script>'));
  assert.equal(page.match(/<script/g).length, 2);
  assert.doesNotMatch(page, /\son[a-z]+=/i);
  assert.doesNotMatch(page, /javascript:/i);

  const zh = JSON.parse(read("locales/zh.json")).strings;
  const en = JSON.parse(read("locales/en.json")).strings;
  const unescape = (text) => text.replace(/&lt;/g, "<").replace(/&amp;/g, "&");
  const marked = [...page.matchAll(/data-string="([^"]+)"[^>]*>([^<]*)</g)];
  assert.ok(marked.length > 50);
  for (const [, key, text] of marked) {
    assert.equal(unescape(text), zh[key], key);
    assert.ok(key in en, key);
  }
  for (const [, key] of page.matchAll(/data-(?:label|placeholder)="([^"]+)"/g)) {
    assert.ok(key in zh && key in en, key);
  }
  const ids = [...page.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(new Set(ids).size, ids.length, "ids are unique");
});

test("the style sheet carries the stacking order and hides [hidden]", () => {
  const css = parts("css", ".css").map((part) => part.text).join("");
  assert.match(css, /\[hidden\]\s*\{\s*display:\s*none\s*!important;\s*\}/);
  assert.equal(css.match(/@media \(prefers-reduced-motion: reduce\)/g).length, 4);
  for (const [selector, z] of [[".panel", 6], [".toast", 20], [".confirm-backdrop", 30], [".tip", 50],
                               [".corner", 5], [".ledger", 4], [".search-overlay", 4]]) {
    const rule = css.match(new RegExp(`(^|\\n)${selector.replace(".", "\\.")} \\{[^}]*\\}`));
    assert.ok(rule, selector);
    assert.match(rule[0], new RegExp(`z-index: ${z};`), selector);
  }
});
