// The background canvas behind the page: nothing, the uploaded image, or the skin's pattern
// in the accent colour, faded where the content sits and overlaid with a fixed grain.

const BACKGROUND_PATH = "/api/projections/start-page/background";
const GRAIN_SEED = 20261005;
const GRAIN_TILE = 128;

var wallpaper = { kind: "none", pattern: "arcs", strength: 100, image: null, image_limit: 0, strength_range: [],
  patterns: [], skin_id: "" };
let wallpaperImage = null;
const patternImages = new Map();
let backdropFrame = null;

async function loadWallpaper() {
  let body;
  try {
    const answer = await fetch(BACKGROUND_PATH);
    if (!answer.ok) return;
    body = await answer.json();
  } catch {
    return;
  }
  if (!body || typeof body !== "object") return;
  wallpaper = Object.assign({ kind: "none", pattern: "arcs", strength: 100, image: null, patterns: [], skin_id: "" }, body);
  const url = wallpaper.image && typeof wallpaper.image.url === "string" ? wallpaper.image.url : "";
  if (!url) {
    wallpaperImage = null;
  } else if (!wallpaperImage || wallpaperImage.url !== url) {
    const picture = new Image();
    picture.decoding = "async";
    const entry = { url, picture, shown: false };
    // The picture counts as complete a little before its load event: a draw in between has
    // shown it already, and the event must not draw it a second time.
    picture.addEventListener("load", () => {
      if (wallpaperImage === entry && !entry.shown) scheduleBackdrop();
    });
    picture.src = url;
    wallpaperImage = entry;
  }
  scheduleBackdrop();
  if (typeof appearanceOpen !== "undefined" && appearanceOpen && typeof paintWallpaperSettings === "function") {
    paintWallpaperSettings();
  }
}

function scheduleBackdrop() {
  if (backdropFrame !== null) cancelAnimationFrame(backdropFrame);
  backdropFrame = requestAnimationFrame(() => {
    backdropFrame = null;
    drawBackdrop();
  });
}

function currentPattern() {
  const patterns = list(wallpaper.patterns);
  return patterns.find((pattern) => pattern && pattern.id === wallpaper.pattern) || patterns[0] || null;
}

// The canvas parses the colour: an unparsable value reads back as black.
function rgbOf(ctx, value) {
  ctx.fillStyle = "#000000";
  ctx.fillStyle = String(value || "").trim();
  const read = String(ctx.fillStyle);
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(read);
  if (hex) return [parseInt(hex[1], 16), parseInt(hex[2], 16), parseInt(hex[3], 16)];
  const numbers = read.match(/-?\d+(\.\d+)?/g) || [];
  return [0, 1, 2].map((at) => Number(numbers[at] || 0));
}

// mulberry32: the same seed gives the same grain on every draw.
function seeded(seed) {
  let value = seed | 0;
  return () => {
    value = (value + 0x6d2b79f5) | 0;
    let t = Math.imul(value ^ (value >>> 15), 1 | value);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function coverBox(picture, w, h) {
  const width = picture.naturalWidth || picture.width;
  const height = picture.naturalHeight || picture.height;
  if (!width || !height) return null;
  const scale = Math.max(w / width, h / height);
  return { width: width * scale, height: height * scale };
}

function drawBackdrop() {
  const canvas = $("backdrop");
  if (!canvas || !canvas.getContext) return;
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  const w = window.innerWidth;
  const h = window.innerHeight;
  canvas.width = Math.round(w * ratio);
  canvas.height = Math.round(h * ratio);
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const strength = Number(wallpaper.strength);
  const s = (Number.isFinite(strength) ? strength : 100) / 100;
  if (wallpaper.kind === "image") {
    const picture = wallpaperImage ? wallpaperImage.picture : null;
    if (!picture || !picture.complete || !picture.naturalWidth) return;
    const box = coverBox(picture, w, h);
    if (!box) return;
    ctx.globalAlpha = Math.min(1, s / 2);
    ctx.drawImage(picture, (w - box.width) / 2, (h - box.height) / 2, box.width, box.height);
    ctx.globalAlpha = 1;
    wallpaperImage.shown = true;
    return;
  }
  if (wallpaper.kind !== "karvo") return;
  const style = getComputedStyle(document.documentElement);
  const accent = rgbOf(ctx, style.getPropertyValue("--accent"));
  const [r, g, b] = rgbOf(ctx, style.getPropertyValue("--bg"));
  const dark = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 < 0.45;
  const pattern = currentPattern();
  if (pattern) drawKarvoPattern(ctx, w, h, pattern, s, accent, dark);
}

function drawKarvoPattern(ctx, w, h, pattern, s, accent, dark) {
  const picture = patternImage(pattern, dark, accent);
  const box = picture ? coverBox(picture, w, h) : null;
  if (box) {
    const x = w - box.width;
    const y = (h - box.height) / 2;
    for (let left = s; left > 0; left -= 1) {
      ctx.globalAlpha = Math.min(1, left);
      ctx.drawImage(picture, x, y, box.width, box.height);
    }
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "destination-out";
    const fade = ctx.createRadialGradient(0.5 * w, 0.44 * h, 0.16 * w, 0.5 * w, 0.44 * h, 0.47 * w);
    fade.addColorStop(0, "rgba(0,0,0,1)");
    fade.addColorStop(0.65, `rgba(0,0,0,${dark ? 0.94 : 0.72})`);
    fade.addColorStop(1, "rgba(0,0,0,0)");
    ctx.fillStyle = fade;
    ctx.fillRect(0, 0, w, h);
    ctx.globalCompositeOperation = "source-over";
  }
  const grain = typeof pattern.grain === "number" && Number.isFinite(pattern.grain) && pattern.grain >= 0 ? pattern.grain : 1;
  const level = (dark ? 3 : 10) * s * grain;
  if (level <= 0) return;
  const tile = grainTile(level);
  const fill = tile ? ctx.createPattern(tile, "repeat") : null;
  if (!fill) return;
  ctx.fillStyle = fill;
  ctx.fillRect(0, 0, w, h);
}

function grainTile(level) {
  const tile = document.createElement("canvas");
  tile.width = GRAIN_TILE;
  tile.height = GRAIN_TILE;
  const ctx = tile.getContext("2d");
  if (!ctx) return null;
  const pixels = ctx.createImageData(GRAIN_TILE, GRAIN_TILE);
  const next = seeded(GRAIN_SEED);
  for (let at = 0; at < pixels.data.length; at += 4) {
    const shade = next() > 0.5 ? 255 : 0;
    pixels.data[at] = shade;
    pixels.data[at + 1] = shade;
    pixels.data[at + 2] = shade;
    pixels.data[at + 3] = Math.round(next() * level);
  }
  ctx.putImageData(pixels, 0, 0);
  return tile;
}

// The pattern file becomes a picture through an object URL; it is never put into the page as markup.
function patternImage(pattern, dark, accent) {
  const file = `${pattern.id}${dark && pattern.dark === true ? ".dark.svg" : ".svg"}`;
  const url = `/api/projections/start-page/skins/${encodeURIComponent(wallpaper.skin_id || "")}/patterns/${encodeURIComponent(file)}`;
  const colour = `rgb(${accent.join(",")})`;
  const key = `${url}|${accent.join(",")}`;
  const known = patternImages.get(key);
  if (known) return known.picture;
  const entry = { picture: null };
  patternImages.set(key, entry);
  (async () => {
    let svg;
    try {
      const answer = await fetch(url);
      if (!answer.ok) throw new Error(String(answer.status));
      svg = (await answer.text()).split("currentColor").join(colour);
    } catch {
      patternImages.delete(key);
      return;
    }
    const link = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
    const picture = new Image();
    picture.addEventListener("load", () => {
      URL.revokeObjectURL(link);
      entry.picture = picture;
      scheduleBackdrop();
    });
    picture.addEventListener("error", () => {
      URL.revokeObjectURL(link);
      patternImages.delete(key);
    });
    picture.src = link;
  })();
  return null;
}

window.addEventListener("resize", () => scheduleBackdrop());
if (window.matchMedia) {
  const scheme = window.matchMedia("(prefers-color-scheme: light)");
  if (scheme.addEventListener) scheme.addEventListener("change", () => scheduleBackdrop());
}
