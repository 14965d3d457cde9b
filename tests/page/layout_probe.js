// Evaluated in the real editor's page after a content scale was applied: the page's CSS size and
// root size, and any value, label, button or menu text that does not fit.
(() => {
  const visible = (e) => e.getClientRects().length > 0;
  const cut = [...document.querySelectorAll('.label, .value, button, .menu')]
    .filter((e) => visible(e) && e.scrollWidth > e.clientWidth + 1).map((e) => `${e.className} "${e.textContent}"`);
  return {
    probe: true, width: innerWidth, height: innerHeight,
    rootPx: parseFloat(getComputedStyle(document.documentElement).fontSize),
    fitPx: window.PVB.fit.rootPx(innerWidth, innerHeight), cut,
  };
})()
