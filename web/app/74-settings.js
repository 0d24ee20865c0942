// The settings panel: its frame and tabs, and the discovery pane (probing, ports, the daily
// sweep, its ranges and the sweep's progress).

let savingRanges = false;
let sweepPoll = null;
let appearanceRequest = 0;
// The newest settings view the server answered; every save builds its body from it when it is
// sent, so two quick edits through different controls never undo each other.
let candidateSettings = null;
let candidateSaves = Promise.resolve();
const savedTimers = new WeakMap();

// Panel frame.

async function fetchJson(path) {
  const answer = await fetch(path);
  if (!answer.ok) throw new Error(String(answer.status));
  return answer.json();
}

async function openAppearance() {
  appearanceOpen = true;
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (typeof closeUpdate === "function") closeUpdate();
  if (typeof closeTips === "function") closeTips();
  layerOpened("appearance", closeAppearance);
  $("appearance-panel").hidden = false;
  showSettingsPane(settingsPane);
  $("appearance-open").setAttribute("aria-expanded", "true");
  const mine = ++appearanceRequest;
  let loaded;
  try {
    loaded = await Promise.all(["/api/projections/start-page/skins", "/api/projections/start-page/locales",
      "/api/projections/start-page/appearance", "/api/projections/start-page/locale"].map(fetchJson));
  } catch {
    return;
  }
  if (mine !== appearanceRequest || !appearanceOpen) return;
  const [skins, locales, appearance, current] = loaded;
  if (typeof lookLoaded === "function") lookLoaded(skins, appearance);
  $("locale-list").replaceChildren(...list(locales).map((item) =>
    choice(item.name || item.id, current && item.id === current.locale_id, () => {
      if (typeof saveLocale === "function") saveLocale(item.id);
    })));
  if (typeof paintWallpaperSettings === "function") paintWallpaperSettings();
  try {
    const settings = await fetchJson("/api/candidates/settings");
    if (mine === appearanceRequest) paintCandidateSettings(settings);
  } catch {
    // The discovery pane keeps what it showed.
  }
  if (typeof paintTokens === "function") paintTokens();
  const tab = document.querySelector(`[role=tab][data-pane="${settingsPane}"]`);
  (tab || $("appearance-close")).focus();
}

function closeAppearance() {
  appearanceOpen = false;
  $("appearance-panel").hidden = true;
  $("appearance-open").setAttribute("aria-expanded", "false");
  $("appearance-open").focus();
  layerClosed("appearance");
}

function showSettingsPane(name) {
  settingsPane = SETTINGS_PANES.includes(name) ? name : "look";
  storageSet("karvo.settings", settingsPane);
  for (const tab of document.querySelectorAll("#appearance-panel [role=tab]")) {
    const current = tab.dataset.pane === settingsPane;
    tab.setAttribute("aria-selected", current ? "true" : "false");
    tab.tabIndex = current ? 0 : -1;
  }
  for (const pane of SETTINGS_PANES) $(`settings-${pane}`).hidden = pane !== settingsPane;
}

function flashSaved(anchor) {
  let mark = anchor.nextElementSibling;
  if (!mark || !mark.classList.contains("saved")) {
    mark = el("span", { className: "saved", role: "status" });
    anchor.after(mark);
  }
  mark.textContent = text("settings.saved");
  clearTimeout(savedTimers.get(mark));
  savedTimers.set(mark, setTimeout(() => { mark.textContent = ""; }, 1500));
}

function choice(label, pressed, onClick) {
  const button = el("button", { type: "button", className: "choice", "aria-pressed": pressed ? "true" : "false", text: label });
  button.addEventListener("click", onClick);
  return button;
}

// Ports.

function parsePorts(raw) {
  const words = String(raw || "").split(/[\s,，]+/).filter((word) => word !== "");
  const bad = words.filter((word) => !/^[0-9]{1,5}$/.test(word) || Number(word) < 1 || Number(word) > 65535);
  if (bad.length) return { ports: [], error: fill(text("candidates.ports.invalid"), { list: bad.slice(0, 3).join(", ") }) };
  const ports = [...new Set(words.map(Number))].sort((a, b) => a - b);
  if (!ports.length || ports.length > 32) return { ports: [], error: text("candidates.ports.range") };
  return { ports, error: "" };
}

// Discovery pane.

function newestSettings(fallback) {
  return candidateSettings || fallback || {};
}

function paintCandidateSettings(settings) {
  candidateSettings = settings;
  const enabled = Boolean(settings.enabled);
  $("candidate-switch").replaceChildren(
    choice(text("candidates.off"), !enabled, () => {
      if (newestSettings().enabled) saveCandidateSettings(settings, { enabled: false });
    }),
    choice(text("candidates.on"), enabled, async () => {
      if (newestSettings().enabled) return;
      const sure = await confirmAction(text("candidates.title"), text("candidates.confirm.probe"), text("candidates.on"), false);
      if (sure) saveCandidateSettings(settings, { enabled: true });
    }),
  );
  const input = $("candidate-ports");
  input.value = list(settings.ports).join(", ");
  checkPorts();
  $("candidate-note").textContent = "";
  paintSweep(settings);
}

function checkPorts() {
  const input = $("candidate-ports");
  const { ports, error } = parsePorts(input.value);
  input.setAttribute("aria-invalid", error ? "true" : "false");
  const check = $("candidate-ports-check");
  check.textContent = error || fill(text("candidates.ports.count2"), { count: ports.length });
  check.classList.toggle("invalid", Boolean(error));
  const shown = list(newestSettings().ports).join(",");
  $("candidate-ports-save").disabled = Boolean(error) || ports.join(",") === shown;
  return { ports, error };
}

function savePorts() {
  const { ports, error } = checkPorts();
  if (error || $("candidate-ports-save").disabled) return;
  saveCandidateSettings(newestSettings(), { ports }, $("candidate-ports-save"));
}

function candidateBody(settings, patch) {
  const sweep = settings.sweep && typeof settings.sweep === "object" ? settings.sweep : {};
  return {
    enabled: "enabled" in patch ? patch.enabled : settings.enabled,
    ports: "ports" in patch ? patch.ports : settings.ports,
    sweep: Object.assign({
      enabled: Boolean(sweep.enabled),
      at: sweep.at || "00:00",
      list: sweep.list === undefined ? null : sweep.list,
      ranges: sweep.ranges === undefined ? null : sweep.ranges,
    }, patch.sweep || {}),
  };
}

// Saves run one after another; `patch` may be a function of the newest settings, so that a
// change that depends on the shown list is computed when its request is sent.
function sendCandidateSettings(settings, patch) {
  const run = candidateSaves.then(async () => {
    const current = newestSettings(settings);
    const made = typeof patch === "function" ? patch(current) : patch;
    let answer;
    try {
      answer = await send("/api/candidates/settings", { method: "PUT", headers: { "content-type": "application/json" },
        body: JSON.stringify(candidateBody(current, made)) });
    } catch {
      return { ok: false, message: text("entry.failed") };
    }
    if (!answer.ok) return { ok: false, message: await failureMessage(answer) };
    let view;
    try {
      view = await answer.json();
    } catch {
      return { ok: false, message: text("entry.failed") };
    }
    paintCandidateSettings(view);
    return { ok: true, patch: made };
  });
  candidateSaves = run.catch(() => {});
  return run;
}

async function saveCandidateSettings(settings, patch, savedAnchor) {
  const done = await sendCandidateSettings(settings, patch);
  if (!done.ok) {
    $("candidate-note").textContent = done.message;
    return done;
  }
  if (savedAnchor) flashSaved(savedAnchor);
  if (done.patch && "enabled" in done.patch && typeof refreshTips === "function") refreshTips();
  return done;
}

function utcLabel(minutes) {
  if (!minutes) return "";
  const size = Math.abs(minutes);
  const two = (n) => String(n).padStart(2, "0");
  return `${minutes < 0 ? "-" : "+"}${two(Math.floor(size / 60))}:${two(size % 60)}`;
}

function zoneNote(settings) {
  const sweep = settings.sweep || {};
  const value = $("sweep-at").value;
  const server = Number(settings.utc_offset_minutes) || 0;
  const browser = -new Date().getTimezoneOffset();
  const match = /^(\d{2}):(\d{2})$/.exec(value);
  if (!sweep.enabled || server === browser || !match) return "";
  const local = (((Number(match[1]) * 60 + Number(match[2]) - server + browser) % 1440) + 1440) % 1440;
  const two = (n) => String(n).padStart(2, "0");
  return fill(text("candidates.sweep.zone"), { offset: utcLabel(server),
    local: `${two(Math.floor(local / 60))}:${two(local % 60)}` });
}

function paintSweep(settings) {
  const block = $("candidate-sweep");
  if (!settings.enabled) {
    block.hidden = true;
    return;
  }
  block.hidden = false;
  const sweep = settings.sweep || {};
  $("sweep-switch").replaceChildren(
    choice(text("candidates.sweep.off"), !sweep.enabled, () => {
      if ((newestSettings().sweep || {}).enabled) saveCandidateSettings(settings, { sweep: { enabled: false } });
    }),
    choice(text("candidates.sweep.daily"), Boolean(sweep.enabled), () => {
      if (!(newestSettings().sweep || {}).enabled) saveCandidateSettings(settings, { sweep: { enabled: true } });
    }),
  );
  const at = $("sweep-at");
  at.value = sweep.at || "00:00";
  at.disabled = !sweep.enabled;
  at.setAttribute("aria-label", text("candidates.sweep.at"));
  $("sweep-zone").textContent = zoneNote(settings);
  const ranges = list(settings.ranges);
  const full = ranges.length >= (Number(settings.max_ranges) || 16);
  $("sweep-add-slot").replaceChildren(...(full ? [] :
    [iconButton("plus", text("candidates.sweep.add"), () => editRange(settings, null))]));
  const rows = [...ranges.map((range) => rangeRow(settings, range)),
    ...list(settings.suggestions).map((range) => suggestionRow(settings, range, full))];
  if (!rows.length) {
    rows.push(el("li", { className: "muted",
      text: text(Array.isArray(sweep.list) ? "candidates.sweep.ranges.empty-list" : "candidates.sweep.ranges.none") }));
  }
  $("sweep-ranges").replaceChildren(...rows);
  paintSweepStatus(settings);
}

function numberText(value) {
  return Number(value || 0).toLocaleString();
}

function rangeDetail(settings, range) {
  const seconds = Number(range.estimate_secs) || (Number(range.size) || 0) / (Number(settings.rate) || 100);
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  const count = numberText(range.size);
  if (range.routed) {
    return range.sweepable ? fill(text("candidates.sweep.routed"), { count, minutes }) : text("candidates.sweep.routed.large");
  }
  return range.sweepable ? fill(text("candidates.sweep.range"), { iface: range.iface || "", count, minutes })
    : fill(text("candidates.sweep.range.large"), { iface: range.iface || "" });
}

function rangeRow(settings, range) {
  const box = el("input", { type: "checkbox" });
  box.checked = Boolean(range.selected);
  box.disabled = !range.sweepable;
  box.addEventListener("change", () => {
    const ticked = box.checked;
    saveCandidateSettings(settings, (current) => {
      const shown = list(current.ranges);
      return { sweep: {
        list: shown.map((entry) => entry.cidr),
        ranges: shown.filter((entry) => entry.sweepable && (entry.cidr === range.cidr ? ticked : entry.selected))
          .map((entry) => entry.cidr),
      } };
    });
  });
  const row = el("li", { className: range.sweepable ? "" : "off", "data-cidr": range.cidr }, [
    el("label", {}, [box, el("span", { className: "range-cidr", text: range.cidr }),
      el("span", { className: "muted range-detail", text: rangeDetail(settings, range) })]),
    el("span", { className: "range-tools" }, [
      iconButton("pencil", text("candidates.sweep.edit"), () => editRange(settings, range)),
      iconButton("trash", text("candidates.sweep.remove"), async () => {
        const message = await saveRanges(settings, (cidrs) => cidrs.filter((cidr) => cidr !== range.cidr), null, null);
        if (message) toastError(message);
      }),
    ]),
  ]);
  return row;
}

function suggestionRow(settings, range, full) {
  const row = el("li", { className: "range-suggestion" }, [el("span", { className: "range-cidr", text: range.cidr }),
    el("span", { className: "muted", text: fill(text("candidates.sweep.suggest"), { iface: range.iface || "" }) })]);
  if (!full) {
    row.append(iconButton("plus", text("candidates.sweep.add"), async () => {
      const message = await saveRanges(settings, (cidrs) => [...cidrs, range.cidr], range.cidr, null);
      if (message) toastError(message);
    }));
  }
  return row;
}

function editRange(settings, range) {
  const listElement = $("sweep-ranges");
  const open = listElement.querySelector(".range-edit");
  if (open) open.remove();
  for (const hidden of listElement.querySelectorAll("li[data-cidr][hidden]")) hidden.hidden = false;
  const input = el("input", { type: "text", spellcheck: "false", autocomplete: "off",
    placeholder: text("candidates.sweep.placeholder"),
    "aria-label": text(range ? "candidates.sweep.edit" : "candidates.sweep.add") });
  input.value = range ? range.cidr : "";
  const note = el("span", { className: "range-note" });
  const editor = el("li", { className: "range-edit" }, [input, note]);
  const row = range ? [...listElement.querySelectorAll("li[data-cidr]")].find((item) => item.dataset.cidr === range.cidr) : null;
  if (row) {
    row.hidden = true;
    row.after(editor);
  } else {
    listElement.prepend(editor);
  }
  let done = false;
  const cancel = () => {
    done = true;
    editor.remove();
    if (row) row.hidden = false;
  };
  const commit = async () => {
    if (done) return;
    const value = input.value.trim();
    if (!value || (range && value === range.cidr)) {
      cancel();
      return;
    }
    done = true;
    const change = range ? (cidrs) => cidrs.map((cidr) => (cidr === range.cidr ? value : cidr)) : (cidrs) => [...cidrs, value];
    const message = await saveRanges(settings, change, value, range ? range.cidr : null);
    if (!message) return;
    if (!editor.isConnected) {
      toastError(message);
      return;
    }
    done = false;
    input.classList.add("invalid");
    note.textContent = message;
    input.focus();
  };
  input.addEventListener("keydown", (event) => {
    if (imeComposing(event)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      commit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  });
  input.addEventListener("input", () => {
    input.classList.remove("invalid");
    note.textContent = "";
  });
  input.addEventListener("blur", () => setTimeout(() => {
    if (!done && !input.classList.contains("invalid")) commit();
  }, 0));
  input.focus();
  input.select();
}

async function saveRanges(settings, change, added, renamed) {
  if (savingRanges) return text("candidates.sweep.busy");
  savingRanges = true;
  $("candidate-sweep").classList.add("busy");
  try {
    return await putRanges(settings, change, added, renamed);
  } finally {
    savingRanges = false;
    $("candidate-sweep").classList.remove("busy");
  }
}

// The new list and ticked set, from the list shown when the request is sent.
function rangesPatch(current, change, added, renamed) {
  const shown = list(current.ranges).map((range) => range.cidr);
  const next = change(shown);
  const plan = current.sweep && Array.isArray(current.sweep.ranges) ? current.sweep.ranges : null;
  if (plan === null) return { sweep: { list: next, ranges: null } };
  let ticked = plan.filter((cidr) => next.includes(cidr) || cidr === renamed);
  if (renamed) ticked = ticked.map((cidr) => (cidr === renamed ? added : cidr));
  else if (added) ticked.push(added);
  ticked = [...new Set(ticked.filter((cidr) => next.includes(cidr)))];
  return { sweep: { list: next, ranges: ticked } };
}

async function putRanges(settings, change, added, renamed) {
  const done = await sendCandidateSettings(settings, (current) => rangesPatch(current, change, added, renamed));
  return done.ok ? "" : done.message;
}

function toastError(message) {
  toast(message);
}

// Sweep status, request, progress and cancel.

function sweepPaneOpen() {
  return appearanceOpen && settingsPane === "discover" && !$("appearance-panel").hidden && !$("settings-discover").hidden;
}

function sweepBusy(settings) {
  const sweep = (settings && settings.sweep) || {};
  return Boolean(sweep.running || sweep.requested);
}

function shortTime(iso) {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(iso || "");
  return date.toLocaleString(undefined, { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}

function paintSweepStatus(settings) {
  const sweep = settings.sweep || {};
  const picked = list(settings.ranges).some((range) => range.selected);
  const busy = sweepBusy(settings);
  $("sweep-now").disabled = busy || !picked;
  const status = $("sweep-status");
  if (busy) {
    status.replaceChildren(sweepRunningRow(sweep));
    if (!sweepPoll && sweepPaneOpen()) watchSweep();
    return;
  }
  const parts = [];
  if (!picked) parts.push(text("candidates.sweep.ranges.empty"));
  if (sweep.last_at) {
    parts.push(fill(text("candidates.sweep.last"), { at: shortTime(sweep.last_at), count: numberText(sweep.last_addresses) }));
  }
  if (sweep.next_at) parts.push(fill(text("candidates.sweep.next"), { at: shortTime(sweep.next_at) }));
  status.replaceChildren(parts.join(" · "));
}

function sweepPercent(progress) {
  if (!progress || !Number(progress.total)) return 0;
  if (progress.phase === "settle") return 100;
  return Math.floor((Number(progress.done) || 0) / Number(progress.total) * 100);
}

function sweepProgress(progress) {
  if (!progress || !Number(progress.total)) return text("candidates.sweep.running");
  if (progress.phase === "settle") return text("candidates.sweep.settle");
  const parts = [fill(text("candidates.sweep.progress"), { done: numberText(progress.done), total: numberText(progress.total),
    percent: sweepPercent(progress) })];
  if (progress.remaining_secs !== null && progress.remaining_secs !== undefined) {
    parts.push(fill(text("candidates.sweep.remaining"), { minutes: Math.max(1, Math.ceil(Number(progress.remaining_secs) / 60)) }));
  }
  if (Number(progress.found)) parts.push(fill(text("candidates.sweep.found"), { count: progress.found }));
  return parts.join(" · ");
}

function sweepRunningRow(sweep) {
  const row = el("div", { className: "sweep-running" },
    [el("span", { text: text(sweep.running ? "candidates.sweep.running.short" : "candidates.sweep.requested") })]);
  if (sweep.running) {
    const percent = sweepPercent(sweep.progress);
    const label = sweepProgress(sweep.progress);
    const fillBar = el("span", { className: "sweep-fill" });
    fillBar.style.width = `${percent}%`;
    row.append(el("span", { className: "sweep-bar", role: "progressbar", "aria-valuemin": "0", "aria-valuemax": "100",
      "aria-valuenow": String(percent), "aria-label": label, "data-tip": label }, [fillBar]),
    el("span", { className: "sweep-percent", text: `${percent}%` }));
  }
  row.append(iconButton("cancel", text("candidates.sweep.cancel"), () => cancelSweep()));
  return row;
}

async function requestSweep(button) {
  button.disabled = true;
  let answer;
  try {
    answer = await send("/api/candidates/sweep", { method: "POST" });
  } catch {
    answer = null;
  }
  if (!answer || !answer.ok) {
    $("sweep-status").replaceChildren(answer ? await failureMessage(answer) : text("entry.failed"));
    button.disabled = false;
    return;
  }
  $("sweep-status").replaceChildren(sweepRunningRow({ requested: true }));
  watchSweep();
}

function stopSweepPoll() {
  if (sweepPoll) clearInterval(sweepPoll);
  sweepPoll = null;
}

function watchSweep() {
  stopSweepPoll();
  const timer = setInterval(async () => {
    if (sweepPoll !== timer) return;
    if (!sweepPaneOpen()) {
      stopSweepPoll();
      return;
    }
    let settings;
    try {
      settings = await fetchJson("/api/candidates/settings");
    } catch {
      if (sweepPoll === timer) stopSweepPoll();
      return;
    }
    if (sweepPoll !== timer) return;
    candidateSettings = settings;
    if (!sweepBusy(settings) || !sweepPaneOpen()) stopSweepPoll();
    paintSweepStatus(settings);
  }, 2000);
  sweepPoll = timer;
}

async function cancelSweep() {
  let answer;
  try {
    answer = await send("/api/candidates/sweep", { method: "DELETE" });
  } catch {
    answer = null;
  }
  if (!answer || (!answer.ok && answer.status !== 409)) toast(answer ? await failureMessage(answer) : text("entry.failed"));
  stopSweepPoll();
  let last = null;
  for (let round = 0; round < 15; round += 1) {
    await new Promise((done) => setTimeout(done, 400));
    try {
      last = await fetchJson("/api/candidates/settings");
    } catch {
      continue;
    }
    if (!sweepBusy(last)) break;
  }
  if (last) {
    candidateSettings = last;
    paintSweepStatus(last);
  }
}

// Wiring.

$("appearance-open").prepend(cornerIcon("settings"));
$("appearance-open").addEventListener("click", () => {
  if (appearanceOpen) closeAppearance();
  else openAppearance();
});
$("appearance-close").addEventListener("click", () => closeAppearance());
for (const tab of document.querySelectorAll("#appearance-panel [role=tab]")) {
  tab.addEventListener("click", () => {
    showSettingsPane(tab.dataset.pane);
    if (candidateSettings && tab.dataset.pane === "discover") paintSweepStatus(candidateSettings);
  });
  tab.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    const step = event.key === "ArrowLeft" ? -1 : 1;
    const next = SETTINGS_PANES[(SETTINGS_PANES.indexOf(settingsPane) + step + SETTINGS_PANES.length) % SETTINGS_PANES.length];
    showSettingsPane(next);
    const target = document.querySelector(`#appearance-panel [role=tab][data-pane="${next}"]`);
    if (target) target.focus();
  });
}
$("candidate-ports").addEventListener("input", () => checkPorts());
$("candidate-ports").addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || imeComposing(event)) return;
  event.preventDefault();
  savePorts();
});
$("candidate-ports-save").addEventListener("click", () => savePorts());
$("sweep-at").addEventListener("change", () => {
  const value = $("sweep-at").value;
  const sweep = newestSettings().sweep || {};
  if (/^\d{2}:\d{2}$/.test(value) && value !== (sweep.at || "00:00")) {
    saveCandidateSettings(newestSettings(), { sweep: { at: value } }, $("sweep-at"));
  }
});
$("sweep-now").addEventListener("click", () => requestSweep($("sweep-now")));
