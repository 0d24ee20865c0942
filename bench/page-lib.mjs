// Shared by the page benchmarks (bench/page.mjs, bench/page-kinds.mjs).

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export const ms = (value) => (value >= 1000 ? `${(value / 1000).toFixed(2)} s` : `${Math.round(value)} ms`);

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// "median (least–most)" of a series.
export function spread(values) {
  return `${ms(median(values))} (${ms(Math.min(...values))}–${ms(Math.max(...values))})`;
}

// The browser building markup into the ledger's body in place: parse, style, layout and the next
// frame, by the page's clock. Runs inside the page (`page.evaluate(ledgerBodyBuilt, markup)`);
// without markup it rebuilds what the body holds.
export async function ledgerBodyBuilt(markup) {
  const body = document.getElementById("ledger-body");
  const built = markup ?? body.innerHTML;
  const started = performance.now();
  body.innerHTML = built;
  void body.offsetHeight;
  await new Promise((done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = done;
    channel.port2.postMessage(null);
  }));
  return performance.now() - started;
}
