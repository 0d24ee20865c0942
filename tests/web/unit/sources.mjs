// Reads the front end's sources as the server serves them.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web");

export function read(file) {
  return readFileSync(path.join(WEB, file), "utf8");
}

// The files of one folder in byte order of their names, as the server joins them.
export function parts(folder, extension) {
  return readdirSync(path.join(WEB, folder))
    .filter((name) => name.endsWith(extension))
    .sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : Buffer.from(a) > Buffer.from(b) ? 1 : 0))
    .map((name) => ({ name, text: read(path.join(folder, name)) }));
}

export function appScript() {
  return parts("app", ".js").map((part) => part.text).join("");
}
