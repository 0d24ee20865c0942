// Panels, outside clicks, the document's keys, tooltips, toasts and confirmation dialogs.

const LAYER_PARTS = {
  ledger: ["ledger", "count"],
  protocols: ["protocols", "protocol-open"],
  appearance: ["appearance-panel", "appearance-open"],
  entry: ["entry-panel"],
  bookmark: ["bookmark-panel"],
  update: ["update-panel", "update-open"],
  tips: ["tips-panel", "tips-open"],
};

// The drawings of the corner buttons, on the 24-unit square of the inline icon set.
const CORNER_ICONS = {
  update: '<circle cx="12" cy="12" r="9"/><path d="M12 16V8M8.5 11.5L12 8l3.5 3.5"/>',
  bell: '<path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z"/><path d="M10 20a2 2 0 0 0 4 0"/>',
  inbox: '<path d="M4 13l2.5-7.5h11L20 13v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z"/><path d="M4 13h4.5l1 2.5h5l1-2.5H20"/>',
  settings: '<path d="M18.9 9.9 21.3 10.2 21.3 13.8 18.9 14.1 18.4 15.4 19.9 17.3 17.3 19.9 15.4 18.4 14.1 18.9 ' +
    '13.8 21.3 10.2 21.3 9.9 18.9 8.6 18.4 6.7 19.9 4.1 17.3 5.6 15.4 5.1 14.1 2.7 13.8 2.7 10.2 5.1 9.9 5.6 8.6 ' +
    '4.1 6.7 6.7 4.1 8.6 5.6 9.9 5.1 10.2 2.7 13.8 2.7 14.1 5.1 15.4 5.6 17.3 4.1 19.9 6.7 18.4 8.6z"/>' +
    '<circle cx="12" cy="12" r="3"/>',
};

function cornerIcon(name) {
  const svg = svgElement("0 0 24 24", "icon");
  for (const [attribute, value] of [["fill", "none"], ["stroke", "currentColor"], ["stroke-width", "1.75"],
    ["stroke-linecap", "round"], ["stroke-linejoin", "round"]]) svg.setAttribute(attribute, value);
  return svgMarkup(svg, CORNER_ICONS[name]);
}

let appearanceOpen = false;
let ledgerOpen = false;
let protocolsOpen = false;
let entryOpen = false;
let bookmarkOpen = false;

function isHiddenWithin(element) {
  return !element || !element.isConnected || Boolean(element.closest("[hidden]"));
}

function layerOpened(name, close) {
  const opener = document.activeElement;
  layerClosedQuietly(name);
  layers.push({ name, close, opener });
}

function layerClosedQuietly(name) {
  const index = layers.findIndex((layer) => layer.name === name);
  return index < 0 ? null : layers.splice(index, 1)[0];
}

function layerClosed(name) {
  const layer = layerClosedQuietly(name);
  if (!layer) return;
  const focused = document.activeElement;
  const lost = !focused || focused === document.body || isHiddenWithin(focused);
  if (lost && layer.opener && layer.opener.focus && !isHiddenWithin(layer.opener)) layer.opener.focus();
}

function topLayer() {
  return layers.length ? layers[layers.length - 1] : null;
}

function insideAny(target, selectorsOrIds) {
  return selectorsOrIds.some((id) => {
    const part = $(id);
    return part && part.contains(target);
  });
}

document.addEventListener(
  "pointerdown",
  (event) => {
    const layer = topLayer();
    if (!layer || confirmOpen()) return;
    const target = event.target;
    if (!(target instanceof Node)) return;
    if (insideAny(target, LAYER_PARTS[layer.name] || [])) return;
    if (target instanceof Element && target.closest(".toast, .confirm-backdrop, .tip")) return;
    layer.close();
  },
  true,
);

// Clicks inside these stop there; a click that reaches the document closes menus.
for (const id of ["protocols", "appearance-panel", "entry-panel", "bookmark-panel", "tips-panel",
                  "update-panel", "search", "update-open", "tips-open", "protocol-open", "appearance-open"]) {
  const element = $(id);
  if (element) element.addEventListener("click", (event) => event.stopPropagation());
}

document.addEventListener("click", () => {
  if (protocolsOpen && typeof closeProtocols === "function") closeProtocols();
  if (typeof closeDeviceMenu === "function") closeDeviceMenu();
  if (typeof closeIconMenus === "function") closeIconMenus();
});

document.addEventListener("click", () => hideTip(), true);
document.addEventListener("scroll", () => hideTip(), true);

// A key event of an input-method composition.
function imeComposing(event) {
  return Boolean(event.isComposing) || event.keyCode === 229;
}

function isField(element) {
  if (!element || !(element instanceof Element)) return false;
  return element.matches("input, textarea, select") || element.isContentEditable;
}

// Space and Enter keep their own meaning on controls that act on them.
function isPressable(element) {
  return element instanceof Element && element.matches("button, a[href], summary");
}

function onEscape() {
  if (confirmOpen()) return;
  const layer = topLayer();
  const focused = document.activeElement;
  if (layer && layer.name === "protocols" && focused && focused.id === "protocol-filter" && focused.value) {
    focused.value = "";
    focused.dispatchEvent(new Event("input", { bubbles: true }));
    return;
  }
  if (layer && layer.name === "ledger" && focused && focused.id === "ledger-search" && focused.value) {
    focused.value = "";
    if (typeof paintLedger === "function") paintLedger();
    return;
  }
  if (layer) {
    layer.close();
    return;
  }
  if (dismissToast()) return;
  if (typeof closeDeviceMenu === "function") closeDeviceMenu();
}

document.addEventListener("keydown", (event) => {
  if (imeComposing(event)) return;
  if (event.key === "Escape") {
    if (event.defaultPrevented) return;
    onEscape();
    return;
  }
  if (event.key === "," && (event.ctrlKey || event.metaKey) && !event.altKey) {
    event.preventDefault();
    if (appearanceOpen) {
      if (typeof closeAppearance === "function") closeAppearance();
    } else if (typeof openAppearance === "function") {
      openAppearance();
    }
    return;
  }
  if (event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.defaultPrevented) return;
  const focused = document.activeElement;
  if (isField(focused)) return;
  if (event.key === " " && isPressable(focused)) return;
  if (appearanceOpen || ledgerOpen || entryOpen) return;
  const box = $("q");
  if (!box) return;
  event.preventDefault();
  box.focus();
  box.value += event.key;
  box.dispatchEvent(new Event("input", { bubbles: true }));
});

// Tooltip.
const tip = el("div", { className: "tip", role: "tooltip", hidden: true });
document.body.append(tip);
let tipTarget = null;

function tipHolder(node) {
  const holder = node instanceof Element ? node.closest("[data-tip]") : null;
  return holder && holder.dataset.tip ? holder : null;
}

function showTip(target) {
  if (!target || !target.dataset.tip) return hideTip();
  tipTarget = target;
  tip.textContent = target.dataset.tip;
  tip.hidden = false;
  const box = target.getBoundingClientRect();
  const width = tip.offsetWidth;
  const height = tip.offsetHeight;
  const viewWidth = document.documentElement.clientWidth;
  const viewHeight = document.documentElement.clientHeight;
  let left = box.left + box.width / 2 - width / 2;
  left = Math.max(8, Math.min(left, viewWidth - 8 - width));
  let top = box.bottom + 6;
  if (top + height > viewHeight - 8) top = box.top - 6 - height;
  tip.style.left = `${Math.round(left)}px`;
  tip.style.top = `${Math.round(top)}px`;
}

function hideTip() {
  tipTarget = null;
  tip.hidden = true;
}

document.addEventListener("pointerover", (event) => {
  const holder = tipHolder(event.target);
  if (holder === tipTarget) return;
  if (holder) showTip(holder);
  else hideTip();
});
document.addEventListener("focusin", (event) => {
  const holder = tipHolder(event.target);
  if (holder && holder.matches(":focus-visible")) showTip(holder);
});
document.addEventListener("focusout", () => hideTip());

// Toast.
let toastTimer = null;

function toast(message, undo) {
  let box = $("toast");
  if (!box) {
    box = el("div", { id: "toast", className: "toast", role: "status", "aria-live": "polite" });
    document.body.append(box);
  }
  clearTimeout(toastTimer);
  box.replaceChildren(el("span", { className: "toast-text", text: message }));
  if (typeof undo === "function") {
    const button = el("button", { type: "button", className: "toast-undo", text: text("toast.undo") });
    button.addEventListener("click", () => {
      dismissToast();
      undo();
    });
    box.append(button);
  }
  const close = el("button", { type: "button", className: "toast-close", "aria-label": "close", text: "×" });
  close.addEventListener("click", () => dismissToast());
  box.append(close);
  box.hidden = false;
  toastTimer = setTimeout(dismissToast, typeof undo === "function" ? 8000 : 4000);
}

function dismissToast() {
  const box = $("toast");
  clearTimeout(toastTimer);
  toastTimer = null;
  if (!box || box.hidden) return false;
  box.hidden = true;
  box.replaceChildren();
  return true;
}

// Confirmation dialog.
let openConfirm = null;

function confirmOpen() {
  return openConfirm !== null;
}

let confirmCount = 0;

function confirmAction(title, detail, actionLabel, danger) {
  if (openConfirm) openConfirm.answer(false);
  return new Promise((resolve) => {
    const returnTo = document.activeElement;
    const id = `confirm-${++confirmCount}`;
    const cancel = el("button", { type: "button", className: "confirm-cancel", text: text("confirm.cancel") });
    const action = el("button", { type: "button", className: danger ? "danger" : "primary", text: actionLabel });
    const box = el(
      "div",
      { className: "confirm-box", role: "alertdialog", "aria-modal": "true",
        "aria-labelledby": `${id}-title`, "aria-describedby": `${id}-detail` },
      [el("h2", { id: `${id}-title`, text: title }), el("p", { id: `${id}-detail`, text: detail }),
       el("div", { className: "confirm-buttons" }, [cancel, action])],
    );
    const backdrop = el("div", { className: "confirm-backdrop" }, [box]);
    const current = {
      answer(value) {
        if (openConfirm !== current) return;
        openConfirm = null;
        backdrop.remove();
        if (returnTo && returnTo.isConnected && returnTo.focus) returnTo.focus();
        resolve(value);
      },
    };
    cancel.addEventListener("click", () => current.answer(false));
    action.addEventListener("click", () => current.answer(true));
    backdrop.addEventListener("click", (event) => {
      if (!box.contains(event.target)) current.answer(false);
    });
    backdrop.addEventListener("keydown", (event) => {
      if (imeComposing(event)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        current.answer(false);
      } else if (event.key === "Tab") {
        event.preventDefault();
        (document.activeElement === cancel ? action : cancel).focus();
      }
    });
    openConfirm = current;
    document.body.append(backdrop);
    cancel.focus();
  });
}
