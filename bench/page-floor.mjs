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
