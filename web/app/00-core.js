"use strict";
// Shared client state, requests and interface texts. The files of web/app/ are joined in
// name order into one plain script that runs after the page's markup and the search script.

const $ = (id) => document.getElementById(id);

// The shared client state is script-wide ("var", so that it is a property of the window).
var state = { entities: [], capabilities: [], colocations: [], recent: [], policies: [], revision: 0 };
var revision = 0;
var stateRequest = 0;
// False until the first state answer is applied: the sections draw nothing from the empty
// initial state, so a locale or pins arriving first cannot flash the "discovering" note.
var stateApplied = false;
// False until the locale answer is applied (or failed): before it, the sections would show text
// keys where their words belong.
var localeApplied = false;
var strings = {};
var queries = {};
const layers = [];

const INBOX_TABS = ["hosts", "protocols", "other"];
const SETTINGS_PANES = ["look", "discover", "entries"];
const FOLDABLE = ["recent", "available"];

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the remembered choice.
  }
}

function storedChoice(key, allowed, fallback) {
  const value = storageGet(key);
  return allowed.includes(value) ? value : fallback;
}

function storedFolds() {
  try {
    const value = JSON.parse(storageGet("karvo.fold") || "[]");
    return new Set(Array.isArray(value) ? value.filter((key) => FOLDABLE.includes(key)) : []);
  } catch {
    return new Set();
  }
}

let inboxTab = storedChoice("karvo.inbox", INBOX_TABS, "hosts");
let settingsPane = storedChoice("karvo.settings", SETTINGS_PANES, "look");
let folds = storedFolds();

// Every state-changing request: the marker header sits under the caller's own headers.
function send(path, options = {}) {
  const headers = Object.assign({ "x-karvo-request": "1" }, options.headers || {});
  return fetch(path, Object.assign({}, options, { headers }));
}

// The message of a failed answer: its "message", else the generic failure text.
async function failureMessage(answer) {
  let body = {};
  try {
    body = await answer.json();
  } catch {
    body = {};
  }
  return body && typeof body.message === "string" && body.message ? body.message : text("entry.failed");
}

function builtinText(key) {
  for (const element of document.querySelectorAll("[data-string]")) {
    if (element.dataset.string === key) return element.textContent;
  }
  return null;
}

function text(key) {
  const own = strings[key];
  if (typeof own === "string" && own !== "") return own;
  const builtin = builtinText(key);
  return builtin === null ? key : builtin;
}

// Replaces every "{name}" by its value as plain text.
function fill(template, values) {
  let out = template;
  for (const [name, value] of Object.entries(values)) out = out.split(`{${name}}`).join(String(value));
  return out;
}

function pageLanguage() {
  return document.documentElement.lang || "zh";
}

// Names sort in the page's language; an identifier that is no language tag sorts without one.
let collatorFor = { lang: null, collator: null };
function collator() {
  const lang = pageLanguage();
  if (collatorFor.lang !== lang) {
    let made;
    try {
      made = new Intl.Collator(lang);
    } catch {
      made = new Intl.Collator();
    }
    collatorFor = { lang, collator: made };
  }
  return collatorFor.collator;
}

function compareNames(a, b) {
  return collator().compare(String(a), String(b));
}

// Elements are built with text and attributes only; markup comes in through svgMarkup alone.
function el(tag, attributes = {}, children = []) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === "text") element.textContent = value;
    else if (name === "className") element.className = value;
    else element.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of [].concat(children)) {
    if (child === null || child === undefined || child === false) continue;
    element.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return element;
}

const SVG_NS = "http://www.w3.org/2000/svg";

// The one place where markup is written: constant drawings of the icon set and the kind
// icons served by the program itself.
function svgMarkup(svg, markup) {
  svg.innerHTML = markup;
  return svg;
}
