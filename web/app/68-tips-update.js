// The corner's update icon and tips bell, each with its small panel.

const TIP_ACTIONS = {
  discover() {
    closeTips();
    if (typeof showSettingsPane === "function") showSettingsPane("discover");
    if (typeof openAppearance === "function") openAppearance();
  },
};
const UPDATE_BUSY = ["downloading", "installing", "restarting"];
const UPDATE_WATCH_MS = 1000;
const UPDATE_WATCH_LIMIT_MS = 5 * 60 * 1000;
// Where the install steps live when the build does not upgrade itself.
const UPDATE_MANUAL_URL = "https://releases.karvo.invalid";

let tipsOpen = false;
let updateOpen = false;
let updateWatch = null;

function shownTips() {
  return list(state.tips).filter((tip) => tip && typeof tip.id === "string" && Object.hasOwn(TIP_ACTIONS, tip.id));
}

function paintTips() {
  const bell = $("tips-open");
  if (!bell) return;
  const tips = shownTips();
  if (!tips.length) {
    bell.hidden = true;
    if (tipsOpen) closeTips();
    return;
  }
  bell.hidden = false;
  const label = fill(text("tips.open"), { count: tips.length });
  bell.setAttribute("aria-label", label);
  bell.dataset.tip = label;
  $("tips-count").textContent = String(tips.length);
  const items = tips.map((tip) => {
    const dismiss = iconButton("ignore", text("tips.dismiss"), (button) => dismissTip(tip.id, button));
    const act = el("button", { type: "button", className: "tip-action", text: text(`tips.${tip.id}.action`) });
    act.addEventListener("click", () => TIP_ACTIONS[tip.id]());
    return el("li", { className: "tip-item", "data-tip-id": tip.id }, [
      el("div", { className: "tip-head" }, [el("strong", { text: text(`tips.${tip.id}.title`) }), dismiss]),
      el("p", { className: "muted", text: text(`tips.${tip.id}.body`) }),
      act,
    ]);
  });
  $("tips-list").replaceChildren(...items);
}

async function refreshTips() {
  try {
    const answer = await fetch("/api/tips", { cache: "no-store" });
    if (!answer.ok) return;
    const body = await answer.json();
    if (body && Array.isArray(body.tips)) state.tips = body.tips;
    else if (Array.isArray(body)) state.tips = body;
    else return;
  } catch {
    return;
  }
  paintTips();
}

async function dismissTip(id, button) {
  button.disabled = true;
  let body;
  try {
    const answer = await send(`/api/tips/${encodeURIComponent(id)}/dismiss`, { method: "POST" });
    if (!answer.ok) throw new Error(String(answer.status));
    body = await answer.json();
  } catch {
    button.disabled = false;
    return;
  }
  state.tips = body && Array.isArray(body.tips) ? body.tips : [];
  paintTips();
}

function updatePhaseText(offer) {
  if (!offer) return "";
  if (offer.phase === "failed") {
    const key = `update.error.${offer.error}`;
    const known = Boolean(offer.error) && typeof strings[key] === "string" && strings[key] !== "";
    return fill(text("update.phase.failed"), { reason: text(known ? key : "update.error.unknown") });
  }
  if (UPDATE_BUSY.includes(offer.phase)) return text(`update.phase.${offer.phase}`);
  return "";
}

function paintUpdate() {
  const button = $("update-open");
  if (!button) return;
  const offer = state.update && typeof state.update === "object" ? state.update : null;
  const busy = Boolean(offer && UPDATE_BUSY.includes(offer.phase));
  if (!offer || (offer.ignored === true && !busy)) {
    button.hidden = true;
    if (updateOpen) closeUpdate();
    return;
  }
  const phase = updatePhaseText(offer);
  const label = fill(text("update.available"), { version: offer.version ?? "" }) + (phase ? ` · ${phase}` : "");
  if (!button.querySelector("svg")) button.append(cornerIcon("update"));
  button.hidden = false;
  button.setAttribute("aria-label", label);
  button.dataset.tip = label;
  button.classList.toggle("busy", busy);
  button.classList.toggle("failed", offer.phase === "failed");
  $("update-versions").textContent = fill(text("update.versions"), { current: state.version ?? "", version: offer.version ?? "" });
  const progress = $("update-progress");
  progress.hidden = !busy;
  progress.setAttribute("aria-label", phase);
  progress.dataset.tip = phase;
  const note = $("update-note");
  const failed = offer.phase === "failed";
  note.classList.toggle("update-failed", failed);
  note.textContent = failed ? phase : text(offer.automatic === true ? "update.note" : "update.dev");
  const install = $("update-install");
  install.hidden = offer.automatic === false;
  install.disabled = busy;
  install.textContent = text(failed ? "update.retry" : "update.install");
  const manual = $("update-manual");
  manual.hidden = offer.automatic !== false;
  manual.setAttribute("href", UPDATE_MANUAL_URL);
  $("update-ignore").disabled = busy;
}

async function ignoreUpdate() {
  const offer = state.update;
  if (!offer) return;
  try {
    const answer = await send("/api/update/ignore", { method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ version: offer.version }) });
    if (!answer.ok) return;
    const body = await answer.json();
    if (!body || typeof body !== "object" || !("update" in body)) return;
    state.update = body.update;
  } catch {
    return;
  }
  paintUpdate();
}

async function installUpdate() {
  let answer = null;
  let body = {};
  try {
    answer = await send("/api/update/install", { method: "POST" });
    body = await answer.json().catch(() => ({}));
  } catch {
    answer = null;
  }
  if (!body || typeof body !== "object") body = {};
  if ("update" in body) state.update = body.update;
  else if (state.update) state.update = Object.assign({}, state.update, { phase: "failed", error: body.error });
  paintUpdate();
  if (answer && answer.status === 202) watchUpdate();
}

function stopUpdateWatch() {
  if (updateWatch !== null) clearInterval(updateWatch);
  updateWatch = null;
}

function watchUpdate() {
  stopUpdateWatch();
  const running = state.version;
  const deadline = Date.now() + UPDATE_WATCH_LIMIT_MS;
  const timer = setInterval(async () => {
    if (Date.now() > deadline) {
      if (updateWatch === timer) stopUpdateWatch();
      return;
    }
    let body;
    try {
      const answer = await fetch("/api/update", { cache: "no-store" });
      if (!answer.ok) return;
      body = await answer.json();
    } catch {
      return;
    }
    if (updateWatch !== timer || !body || typeof body !== "object") return;
    if (body.version !== running) {
      stopUpdateWatch();
      window.location.reload();
      return;
    }
    state.update = body.update ?? null;
    paintUpdate();
    if (!state.update || !UPDATE_BUSY.includes(state.update.phase)) stopUpdateWatch();
  }, UPDATE_WATCH_MS);
  updateWatch = timer;
}

function openTips() {
  if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (updateOpen) closeUpdate();
  tipsOpen = true;
  layerOpened("tips", closeTips);
  $("tips-panel").hidden = false;
  $("tips-open").setAttribute("aria-expanded", "true");
  paintTips();
}

function closeTips() {
  if (!tipsOpen) return;
  tipsOpen = false;
  $("tips-panel").hidden = true;
  $("tips-open").setAttribute("aria-expanded", "false");
  layerClosed("tips");
}

function openUpdate() {
  if (appearanceOpen && typeof closeAppearance === "function") closeAppearance();
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (tipsOpen) closeTips();
  updateOpen = true;
  layerOpened("update", closeUpdate);
  $("update-panel").hidden = false;
  $("update-open").setAttribute("aria-expanded", "true");
  paintUpdate();
}

function closeUpdate() {
  if (!updateOpen) return;
  updateOpen = false;
  $("update-panel").hidden = true;
  $("update-open").setAttribute("aria-expanded", "false");
  layerClosed("update");
}

(function wireCorner() {
  const bell = $("tips-open");
  const update = $("update-open");
  if (!bell || !update) return;
  if (!bell.querySelector("svg")) bell.prepend(cornerIcon("bell"));
  bell.addEventListener("click", () => (tipsOpen ? closeTips() : openTips()));
  update.addEventListener("click", () => (updateOpen ? closeUpdate() : openUpdate()));
  $("tips-close").addEventListener("click", () => closeTips());
  $("update-close").addEventListener("click", () => closeUpdate());
  $("update-ignore").addEventListener("click", () => ignoreUpdate());
  $("update-install").addEventListener("click", () => installUpdate());
})();
