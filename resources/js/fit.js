// The root size follows the page's own size in CSS pixels. Viewport units are not used for it:
// under page zoom WebKit resolves them against the window's device pixels, which would apply the
// zoom twice. 1rem is 13 px at the default 1240 x 660 and never less than 10.8 px.
(function () {
  'use strict';
  const kMinPx = 10.8, kMaxPx = 44, kWidthRem = 95, kHeightRem = 50.5;

  function rootPx(width, height) {
    return Math.min(kMaxPx, Math.max(kMinPx, Math.min(width / kWidthRem, height / kHeightRem)));
  }

  let last = 0;
  function fit() {
    const px = rootPx(window.innerWidth || 1240, window.innerHeight || 660);
    if (Math.abs(px - last) < 0.01) return;
    last = px;
    document.documentElement.style.fontSize = px.toFixed(2) + 'px';
  }
  fit();
  window.addEventListener('resize', fit);
  window.PVB = window.PVB || {};
  window.PVB.fit = { rootPx, refit: fit };
})();
