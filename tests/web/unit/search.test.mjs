import { test } from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { read } from "./sources.mjs";

const context = vm.createContext({});
vm.runInContext(read("search.js"), context);
const S = context.KarvoSearch;
const plain = (value) => JSON.parse(JSON.stringify(value));

const PROTOCOLS = [["SSH", "ssh", "remote-shell"], ["SFTP", "sftp", "file-access"], ["SMB", "smb", "file-access"],
  ["AFP", "afp", "file-access"], ["NFS", "nfs", "file-access"], ["FTP", "ftp", "file-access"],
  ["WebDAV", "webdav", "file-access"], ["WebDAVS", "webdavs", "file-access"], ["HTTP", "http", "application"],
  ["HTTPS", "https", "application"], ["VNC", "vnc", "remote-desktop"], ["RDP", "rdp", "remote-desktop"]]
  .map(([label, canonical, kind]) => ({ label, canonical, kind }));
const ENTRIES = [...PROTOCOLS, { label: "share", canonical: "share", kind: "file-access" },
  { label: "SSH", canonical: "ssh", kind: "remote-shell" }, { label: "", canonical: "", kind: "unknown" }];
const labels = (tail) => plain(S.suggestions(tail, ENTRIES)).map((entry) => entry.label);

test("search rules", async (t) => {
  const cases = [
    ["fullQuery joins canonicals and the trimmed tail", () => S.fullQuery([{ canonical: "ssh" }, { canonical: "" }, { canonical: "nas" }], "  mac  "), "ssh nas mac"],
    ["fullQuery of nothing", () => S.fullQuery([], "   "), ""],
    ["lastToken after a blank", () => S.lastToken("remote "), ""],
    ["lastToken", () => S.lastToken("remote de"), "de"],
    ["s: the first four starting with s", () => labels("s"), ["SSH", "SFTP", "SMB", "share"]],
    ["sm: SMB, then siblings on s", () => labels("sm"), ["SMB", "SSH", "SFTP", "share"]],
    ["ssh: one canonical equals the token", () => labels("ssh"), ["SSH"]],
    ["sf: SFTP first", () => labels("sf"), ["SFTP", "SSH", "SMB", "share"]],
    ["a blank ends the token", () => labels("sf "), []],
    ["upper case tokens", () => labels("WEBDAV"), ["WebDAV", "WebDAVS"]],
    ["acceptSuggestion", () => plain(S.acceptSuggestion([{ label: "SSH", canonical: "ssh" }], "nas sm", PROTOCOLS[2])),
      { accepted: [{ label: "SSH", canonical: "ssh" }, { label: "SMB", canonical: "smb" }], tail: "nas" }],
    ["move down from the last index", () => S.move(2, 3, 1), 2],
    ["move up from 0", () => S.move(0, 3, -1), 0],
    ["move over nothing", () => S.move(4, 0, 1), 0],
    ["focus with a query", () => plain(S.reduce({ focused: false, query: "x", dismissed: false, mode: "closed" }, { type: "focus" })),
      { focused: true, query: "x", dismissed: false, mode: "results" }],
    ["focus after a dismissal", () => S.reduce({ focused: false, query: "", dismissed: true, mode: "closed" }, { type: "focus" }).mode, "closed"],
    ["focus shows hints", () => S.reduce({ focused: false, query: "", dismissed: false, mode: "closed" }, { type: "focus" }).mode, "hints"],
    ["escape", () => plain(S.reduce({ focused: true, query: "a", dismissed: false, mode: "results" }, { type: "escape" })),
      { focused: true, query: "", dismissed: true, mode: "closed" }],
    ["input empties into hints", () => S.reduce({ focused: true, query: "a", dismissed: false, mode: "results" }, { type: "input", query: " " }).mode, "hints"],
    ["input after dismissal stays closed", () => plain(S.reduce({ focused: true, query: "", dismissed: true, mode: "closed" }, { type: "input", query: "" })),
      { focused: true, query: "", dismissed: true, mode: "closed" }],
    ["input with text", () => plain(S.reduce({ focused: true, query: "", dismissed: true, mode: "closed" }, { type: "input", query: " ab " })),
      { focused: true, query: "ab", dismissed: false, mode: "results" }],
    ["blur", () => plain(S.reduce({ focused: true, query: "a", dismissed: true, mode: "results" }, { type: "blur" })),
      { focused: false, query: "a", dismissed: false, mode: "closed" }],
    ["other events", () => S.reduce({ mode: "hints" }, { type: "other" }).mode, "hints"],
    ["enter while composing", () => S.enter({ composing: true, mode: "results", resultCount: 3 }), "ignore"],
    ["enter on a recent hint", () => S.enter({ mode: "hints", hintKind: "recent" }), "launch-recent"],
    ["enter on an example", () => S.enter({ mode: "hints", hintKind: "example" }), "fill-example"],
    ["enter with no results", () => S.enter({ mode: "results", resultCount: 0 }), "ignore"],
    ["enter with results", () => S.enter({ mode: "results", resultCount: 1 }), "launch"],
    ["enter with a selected suggestion", () => S.enter({ mode: "results", suggestionSelected: true }), "accept"],
    ["tab accepts", () => S.tab({ mode: "results", suggestionCount: 1, resultCount: 2, activeIndex: 0 }), "accept"],
    ["shift tab moves back", () => plain(S.tab({ mode: "results", shift: true, suggestionCount: 1, resultCount: 2, activeIndex: 1 })), { type: "move", index: 0 }],
    ["tab over hints", () => plain(S.tab({ mode: "hints", hintCount: 5, activeIndex: 4 })), { type: "move", index: 4 }],
    ["overlay", () => [S.overlayVisible("hints", false), S.overlayVisible("results", false), S.overlayVisible("results", true), S.overlayVisible("closed", true)], [true, false, true, false]],
    ["an older request", () => plain(S.takeResponse(1, 2, 9, 3)), { apply: false, stale: false }],
    ["a stale answer", () => plain(S.takeResponse(2, 2, 3, 9)), { apply: true, stale: true }],
    ["a fresh answer", () => plain(S.takeResponse(2, 2, 9, 9)), { apply: true, stale: false }],
  ];
  for (const [name, run, expected] of cases) {
    await t.test(name, () => assert.deepEqual(plain(run()), expected));
  }
  assert.deepEqual(Object.keys(context).filter((key) => key !== "KarvoSearch"), []);
});
