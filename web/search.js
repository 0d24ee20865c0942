// The pure rules of the search surface: query assembly, filter suggestions, the mode machine,
// keyboard outcomes and answer ordering. The application script drives them.
(function () {
  "use strict";

  const WHITE = /\s/;

  function fullQuery(accepted, tail) {
    const words = (accepted || []).map((token) => token && token.canonical).filter((word) => word);
    const rest = String(tail || "").trim();
    if (rest) words.push(rest);
    return words.join(" ");
  }

  function lastToken(tail) {
    const text = String(tail || "");
    if (text === "" || WHITE.test(text[text.length - 1])) return "";
    const match = /\S+$/.exec(text);
    return match ? match[0] : "";
  }

  function suggestions(tail, entries) {
    const token = lastToken(tail).toLowerCase();
    if (!token) return [];
    const seen = new Set();
    const kept = [];
    for (const entry of entries || []) {
      const key = String(entry.canonical || entry.label || "").trim().toLowerCase();
      if (!key || seen.has(key)) continue;
      seen.add(key);
      kept.push(entry);
    }
    const lower = (value) => String(value || "").toLowerCase();
    const exact = kept.filter((entry) => lower(entry.label).startsWith(token) || lower(entry.canonical).startsWith(token));
    if ([...token].length < 2 || kept.some((entry) => lower(entry.canonical) === token)) return exact.slice(0, 4);
    const first = [...token][0];
    const siblings = kept.filter((entry) => lower(entry.canonical).startsWith(first) && !lower(entry.canonical).startsWith(token));
    return exact.concat(siblings).slice(0, 4);
  }

  function acceptSuggestion(accepted, tail, suggestion) {
    const text = String(tail || "");
    const token = lastToken(text);
    const rest = token ? text.slice(0, text.length - token.length).trim() : text.trim();
    return {
      accepted: (accepted || []).concat([{ label: suggestion.label, canonical: suggestion.canonical }]),
      tail: rest,
    };
  }

  function move(index, count, delta) {
    if (!(count > 0)) return 0;
    return Math.max(0, Math.min(count - 1, index + delta));
  }

  function reduce(state, event) {
    const next = Object.assign({}, state);
    switch (event && event.type) {
      case "focus":
        next.focused = true;
        next.mode = state.query ? "results" : state.dismissed ? "closed" : "hints";
        break;
      case "blur":
        next.focused = false;
        next.dismissed = false;
        next.mode = "closed";
        break;
      case "escape":
        next.focused = true;
        next.query = "";
        next.dismissed = true;
        next.mode = "closed";
        break;
      case "input": {
        const query = String(event.query || "").trim();
        next.query = query;
        if (query) next.dismissed = false;
        next.mode = query ? "results" : next.focused && !next.dismissed ? "hints" : "closed";
        break;
      }
      default:
        break;
    }
    return next;
  }

  function enter(state) {
    if (state.composing) return "ignore";
    if (state.mode === "hints") return state.hintKind === "recent" ? "launch-recent" : "fill-example";
    if (state.mode === "results") {
      if (state.suggestionSelected) return "accept";
      if (state.resultCount > 0) return "launch";
    }
    return "ignore";
  }

  function tab(state) {
    if (state.mode === "results" && !state.shift && state.suggestionCount > 0) return "accept";
    const count = state.mode === "hints" ? state.hintCount : state.resultCount;
    return { type: "move", index: move(state.activeIndex, count, state.shift ? -1 : 1) };
  }

  function overlayVisible(mode, ready) {
    if (mode === "hints") return true;
    if (mode === "results") return Boolean(ready);
    return false;
  }

  function takeResponse(requestId, currentId, responseRevision, localRevision) {
    if (requestId !== currentId) return { apply: false, stale: false };
    return { apply: true, stale: responseRevision < localRevision };
  }

  globalThis.KarvoSearch = Object.freeze({
    fullQuery, lastToken, suggestions, acceptSuggestion, move, reduce, enter, tab, overlayVisible, takeResponse,
  });
})();
