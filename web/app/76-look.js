// The look pane: skin, mode, colour tokens, language packs and the background, and the style
// sheet that applies an appearance to the page.

const TOKEN_ORDER = ["bg", "bg_raise", "fg", "fg_muted", "accent", "line", "danger"];
const BUILTIN_SKINS = ["karvo", "moss", "dust-rose", "nocturne-tide", "morning-haze", "afterglow"];
const WALLPAPER_KINDS = ["none", "karvo", "image"];
const MODES = ["system", "light", "dark"];

let shownAppearance = null;
let shownSkins = [];
let selectedSkin = "karvo";
let tokenDraft = null;
let packKind = "skin";

function currentWallpaper() {
  return wallpaper;
}

// Reads the background settings again (the canvas redraws from them) and repaints the pane.
async function reloadWallpaper() {
  await loadWallpaper();
  paintWallpaperSettings();
}

function lookLoaded(skins, appearance) {
  shownSkins = list(skins);
  shownAppearance = appearance && typeof appearance === "object" ? appearance : null;
  selectedSkin = shownAppearance && shownAppearance.skin_id ? shownAppearance.skin_id : "karvo";
  tokenDraft = null;
  paintSkinSelect();
  paintModeList();
  paintWallpaperSettings();
}

// Style sheet.

function tokenRule(skinId, tokens, density, scheme) {
  const base = String(skinId || "").split("-custom")[0];
  let surface = tokens.bg_raise;
  const extra = [];
  if (base === "morning-haze" && scheme === "dark") {
    surface = tokens.bg;
    extra.push(["--fg-on-raise", tokens.bg], ["--fg-muted-on-raise", tokens.bg]);
  } else if (base === "afterglow" && scheme === "light") {
    surface = tokens.bg;
  }
  const declarations = [["color-scheme", scheme], ["--bg", tokens.bg], ["--bg-raise", tokens.bg_raise], ["--fg", tokens.fg],
    ["--fg-muted", tokens.fg_muted], ["--accent", tokens.accent], ["--line", tokens.line], ["--danger", tokens.danger],
    ["--surface", surface], ["--surface-active", tokens.bg_raise], ...extra,
    ["--input-size", density === "compact" ? "1.2rem" : "1.6rem"]];
  return `:root { ${declarations.map(([name, value]) => `${name}: ${value};`).join(" ")} }`;
}

function appearanceCss(body) {
  const dark = body.dark && typeof body.dark === "object" ? body.dark : {};
  const light = body.light && typeof body.light === "object" ? body.light : dark;
  const darkRule = tokenRule(body.skin_id, dark, body.density, "dark");
  if (body.mode === "system") {
    return `${darkRule}@media (prefers-color-scheme: light) { ${tokenRule(body.skin_id, light, body.density, "light")} }`;
  }
  if (body.mode === "light") return tokenRule(body.skin_id, light, body.density, "light");
  return darkRule;
}

function applyAppearance(body) {
  if (!body || typeof body !== "object") return;
  $("appearance").textContent = appearanceCss(body);
  const shown = currentWallpaper();
  if (shown && shown.skin_id && shown.skin_id !== body.skin_id) reloadWallpaper();
  if (typeof scheduleBackdrop === "function") scheduleBackdrop();
}

async function refreshAppearance() {
  try {
    const answer = await fetch("/api/projections/start-page/appearance");
    if (!answer.ok) return;
    applyAppearance(await answer.json());
  } catch {
    // The page keeps its look.
  }
}

// Skin and mode.

function skinById(id) {
  return shownSkins.find((skin) => skin && skin.id === id) || null;
}

function paintSwatch(box, colors) {
  const swatch = colors || {};
  box.replaceChildren(...["bg", "accent", "fg"].map((name) => {
    const dot = el("span", { className: "swatch-dot" });
    dot.style.background = swatch[name] || "transparent";
    return dot;
  }));
}

function paintSkinSelect() {
  const select = $("skin-select");
  select.replaceChildren(...shownSkins.map((skin) => {
    const option = el("option", { value: skin.id, text: skin.name || skin.id });
    option.selected = skin.id === selectedSkin;
    return option;
  }));
  const skin = skinById(selectedSkin);
  paintSwatch($("skin-swatch"), skin ? skin.swatch : null);
}

function paintModeList() {
  const mode = shownAppearance ? shownAppearance.mode : "system";
  $("mode-list").replaceChildren(...MODES.map((name) => choice(text(`mode.${name}`), name === mode,
    () => saveAppearance(selectedSkin, name))));
}

function showAppearanceChoice(body) {
  shownAppearance = body;
  selectedSkin = body.skin_id;
  tokenDraft = null;
  applyAppearance(body);
  paintSkinSelect();
  paintModeList();
  paintTokens();
}

async function saveAppearance(skinId, mode) {
  const before = shownAppearance;
  const skin = skinById(skinId);
  let previewed = false;
  if (skin && skin.light && skin.dark) {
    showAppearanceChoice(Object.assign({}, before || {}, { skin_id: skinId, mode, density: skin.density,
      light: skin.light, dark: skin.dark }));
    previewed = true;
  }
  let ok = false;
  try {
    const answer = await send("/api/projections/start-page/appearance", { method: "PUT",
      headers: { "content-type": "application/json" }, body: JSON.stringify({ skin_id: skinId, mode }) });
    ok = answer.ok;
  } catch {
    ok = false;
  }
  if (ok && !previewed) {
    await refreshAppearance();
    openAppearance();
  } else if (!ok && previewed && before) {
    showAppearanceChoice(before);
  }
}

async function saveLocale(localeId) {
  let answer;
  try {
    answer = await send("/api/projections/start-page/locale", { method: "PUT",
      headers: { "content-type": "application/json" }, body: JSON.stringify({ locale_id: localeId }) });
  } catch {
    return;
  }
  if (!answer.ok) return;
  await loadLocale();
  openAppearance();
}

// Colour editor.

function skinName(id) {
  const skin = skinById(id);
  return skin && skin.name ? skin.name : id;
}

function shownTokens() {
  if (tokenDraft) return tokenDraft;
  const light = shownAppearance && shownAppearance.light ? shownAppearance.light : {};
  const dark = shownAppearance && shownAppearance.dark ? shownAppearance.dark : {};
  return { light: Object.assign({}, light), dark: Object.assign({}, dark) };
}

function paintTokens() {
  const values = shownTokens();
  const name = skinName(selectedSkin);
  const builtin = BUILTIN_SKINS.includes(selectedSkin);
  $("token-note").classList.remove("invalid");
  $("token-note").textContent = text(builtin ? "appearance.colors.builtin" : "appearance.colors.own").split("{name}").join(name);
  const cells = [el("span"), el("span", { text: text("mode.light") }), el("span", { text: text("mode.dark") })];
  for (const token of TOKEN_ORDER) {
    const label = text(`appearance.token.${token}`);
    cells.push(el("span", { text: label }));
    for (const mode of ["light", "dark"]) {
      const input = el("input", { type: "color", "aria-label": `${label} · ${text(`mode.${mode}`)}` });
      input.value = /^#[0-9a-f]{6}$/i.test(values[mode][token] || "") ? values[mode][token] : "#000000";
      input.addEventListener("input", () => {
        if (!tokenDraft) tokenDraft = shownTokens();
        tokenDraft[mode][token] = input.value;
        applyAppearance(Object.assign({}, shownAppearance, { light: tokenDraft.light, dark: tokenDraft.dark }));
        $("token-save").disabled = false;
        $("token-revert").disabled = false;
      });
      cells.push(input);
    }
  }
  $("token-grid").replaceChildren(...cells);
  $("token-save").disabled = !tokenDraft;
  $("token-revert").disabled = !tokenDraft;
  $("skin-delete").hidden = builtin;
  $("skin-delete").textContent = text("appearance.delete.skin").split("{name}").join(name);
}

function copyId(base) {
  const taken = new Set(shownSkins.map((skin) => skin.id));
  if (!taken.has(`${base}-custom`)) return `${base}-custom`;
  for (let n = 2; ; n += 1) if (!taken.has(`${base}-custom-${n}`)) return `${base}-custom-${n}`;
}

async function answerError(answer) {
  try {
    const body = await answer.json();
    if (body && typeof body.error === "string" && body.error) return body.error;
  } catch {
    // No readable body.
  }
  return text("entry.failed");
}

async function putJson(path, method, body) {
  try {
    return await send(path, { method, headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  } catch {
    return null;
  }
}

async function saveTokenDraft() {
  if (!tokenDraft) return;
  const draft = tokenDraft;
  let id = selectedSkin;
  let name = skinName(selectedSkin);
  const copy = BUILTIN_SKINS.includes(selectedSkin);
  const note = $("token-note");
  const fail = async (answer) => {
    note.textContent = answer ? await answerError(answer) : text("entry.failed");
    note.classList.add("invalid");
  };
  if (copy) {
    id = copyId(selectedSkin);
    name = text("appearance.colors.copy-name").split("{name}").join(name);
    const made = await putJson("/api/projections/start-page/skins", "POST", { from: selectedSkin, id });
    if (!made || !made.ok) return fail(made);
  }
  const density = shownAppearance && shownAppearance.density ? shownAppearance.density : "comfortable";
  const saved = await putJson(`/api/projections/start-page/skins/${encodeURIComponent(id)}`, "PUT",
    { id, name, density, light: draft.light, dark: draft.dark });
  if (!saved || !saved.ok) return fail(saved);
  tokenDraft = null;
  if (copy) {
    shownSkins = [...shownSkins, { id, name, density, light: draft.light, dark: draft.dark,
      swatch: { bg: draft.dark.bg, fg: draft.dark.fg, accent: draft.dark.accent } }];
    await saveAppearance(id, shownAppearance ? shownAppearance.mode : "system");
  } else {
    await refreshAppearance();
    openAppearance();
  }
  flashSaved($("token-revert"));
}

async function deleteSkin() {
  const name = skinName(selectedSkin);
  const sure = await confirmAction(text("appearance.delete.skin").split("{name}").join(name),
    text("appearance.delete.confirm").split("{name}").join(name), text("appearance.delete"), true);
  if (!sure) return;
  try {
    await send(`/api/projections/start-page/skins/${encodeURIComponent(selectedSkin)}`, { method: "DELETE" });
  } catch {
    // Reloaded below whatever the answer.
  }
  await refreshAppearance();
  openAppearance();
}

async function importPack(file) {
  const skin = packKind === "skin";
  let answer = null;
  try {
    answer = await send(skin ? "/api/projections/start-page/skins" : "/api/projections/start-page/locales",
      { method: "POST", headers: { "content-type": "application/zip" }, body: file });
  } catch {
    answer = null;
  }
  let reason = "";
  if (!answer || !answer.ok) {
    reason = answer ? String(answer.status) : text("entry.failed");
    if (answer) {
      try {
        const body = await answer.json();
        if (body && typeof body.error === "string" && body.error) reason = body.error;
      } catch {
        // The status stands for the reason.
      }
    }
  } else if (!skin) {
    await loadLocale();
  }
  await openAppearance();
  const note = $("import-note");
  if (reason) {
    note.textContent = fill(text("appearance.import.failed"), { file: file.name, reason });
    note.classList.add("invalid");
  } else {
    note.textContent = fill(text(skin ? "appearance.import.skin-done" : "appearance.import.locale-done"), { file: file.name });
    note.classList.remove("invalid");
  }
}

// Background.

function patternName(pattern) {
  const names = pattern && pattern.name && typeof pattern.name === "object" ? pattern.name : {};
  const lang = pageLanguage();
  const first = Object.values(names).find((value) => typeof value === "string" && value);
  return names[lang] || names[lang.split("-")[0]] || names.en || first || pattern.id;
}

function paintWallpaperSettings() {
  const shown = currentWallpaper() || {};
  const kind = WALLPAPER_KINDS.includes(shown.kind) ? shown.kind : "none";
  $("background-kind").replaceChildren(...WALLPAPER_KINDS.map((name) =>
    choice(text(`background.${name}`), name === kind, () => chooseWallpaperKind(name))));
  $("background-pattern-line").hidden = kind !== "karvo";
  const patterns = list(shown.patterns);
  const current = patterns.find((pattern) => pattern.id === shown.pattern) || patterns[0];
  const select = $("background-pattern");
  select.replaceChildren(...patterns.map((pattern) => {
    const option = el("option", { value: pattern.id, text: patternName(pattern) });
    option.selected = pattern === current;
    return option;
  }));
  select.disabled = !patterns.length;
  $("background-image").hidden = kind !== "image";
  $("background-upload").textContent = text(shown.image ? "background.replace" : "background.upload");
  $("background-remove").hidden = !shown.image;
  $("background-strength-row").hidden = kind === "none";
  const slider = $("background-strength");
  if (Array.isArray(shown.strength_range) && shown.strength_range.length === 2) {
    slider.min = String(shown.strength_range[0]);
    slider.max = String(shown.strength_range[1]);
  }
  if (typeof shown.strength === "number") slider.value = String(shown.strength);
}

function chooseWallpaperKind(kind) {
  const shown = currentWallpaper() || {};
  if (kind === "image" && !shown.image) {
    $("background-file").click();
    return;
  }
  saveWallpaper({ kind });
}

async function wallpaperNote(answer) {
  const note = $("background-note");
  if (answer && answer.ok) {
    note.textContent = "";
    note.classList.remove("invalid");
    return;
  }
  let message = text("background.failed");
  if (answer) {
    try {
      const body = await answer.json();
      if (body && typeof body.error === "string" && body.error) message = body.error;
    } catch {
      // The generic text stands.
    }
  }
  note.textContent = message;
  note.classList.add("invalid");
}

async function saveWallpaper(patch) {
  const shown = currentWallpaper() || {};
  const body = Object.assign({ kind: shown.kind, pattern: shown.pattern, strength: Number(shown.strength) }, patch);
  body.strength = Number(body.strength);
  const answer = await putJson("/api/projections/start-page/background", "PUT", body);
  await wallpaperNote(answer);
  await reloadWallpaper();
}

async function uploadWallpaper(file) {
  const shown = currentWallpaper() || {};
  if (typeof shown.image_limit === "number" && file.size > shown.image_limit) {
    const note = $("background-note");
    note.textContent = text("background.too-large");
    note.classList.add("invalid");
    return;
  }
  let answer = null;
  try {
    answer = await send("/api/projections/start-page/background/image", { method: "PUT",
      headers: { "content-type": file.type || "application/octet-stream" }, body: file });
  } catch {
    answer = null;
  }
  await wallpaperNote(answer);
  await reloadWallpaper();
}

async function removeWallpaper() {
  const sure = await confirmAction(text("background.remove"), text("background.remove.confirm"), text("background.remove"), true);
  if (!sure) return;
  let answer = null;
  try {
    answer = await send("/api/projections/start-page/background/image", { method: "DELETE" });
  } catch {
    answer = null;
  }
  await wallpaperNote(answer);
  await reloadWallpaper();
}

// Wiring.

$("skin-select").addEventListener("change", () => {
  saveAppearance($("skin-select").value, shownAppearance ? shownAppearance.mode : "system");
});
$("token-save").addEventListener("click", () => saveTokenDraft());
$("token-revert").addEventListener("click", () => {
  tokenDraft = null;
  if (shownAppearance) applyAppearance(shownAppearance);
  paintTokens();
});
$("skin-delete").addEventListener("click", () => deleteSkin());
for (const [id, kind] of [["skin-upload", "skin"], ["locale-upload", "locale"]]) {
  $(id).addEventListener("click", () => {
    packKind = kind;
    $("pack-file").click();
  });
}
$("pack-file").addEventListener("change", () => {
  const input = $("pack-file");
  const file = input.files && input.files[0];
  input.value = "";
  if (file) importPack(file);
});
$("appearance-advanced").addEventListener("click", () => {
  const button = $("appearance-advanced");
  const open = button.getAttribute("aria-expanded") !== "true";
  button.setAttribute("aria-expanded", open ? "true" : "false");
  $("appearance-advanced-body").hidden = !open;
});
$("background-pattern").addEventListener("change", () => saveWallpaper({ pattern: $("background-pattern").value }));
$("background-strength").addEventListener("input", () => {
  const shown = currentWallpaper();
  if (shown) shown.strength = Number($("background-strength").value);
  if (typeof scheduleBackdrop === "function") scheduleBackdrop();
});
$("background-strength").addEventListener("change", () => saveWallpaper({ strength: Number($("background-strength").value) }));
$("background-upload").addEventListener("click", () => $("background-file").click());
$("background-remove").addEventListener("click", () => removeWallpaper());
$("background-file").addEventListener("change", () => {
  const input = $("background-file");
  const file = input.files && input.files[0];
  input.value = "";
  if (file) uploadWallpaper(file);
});
