// Canvas helpers: device-pixel sizing that follows the element's box, and axis drawing.
(function (PVB) {
  'use strict';

  // Keeps the canvas backing store at the element's size and calls draw(ctx, width, height)
  // in CSS pixels whenever asked or resized.
  function surface(canvas, draw) {
    const ctx = canvas.getContext('2d');
    let width = 0, height = 0, queued = false;
    function paint() {
      queued = false;
      const dpr = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(canvas.clientWidth * dpr));
      const h = Math.max(1, Math.round(canvas.clientHeight * dpr));
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      width = canvas.clientWidth; height = canvas.clientHeight;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, width, height);
      draw(ctx, width, height);
    }
    function request() {
      if (queued) return;
      queued = true;
      requestAnimationFrame(paint);
    }
    new ResizeObserver(request).observe(canvas);
    return { request, paint, size: () => ({ width, height }) };
  }

  function remPx() { return parseFloat(getComputedStyle(document.documentElement).fontSize) || 12; }

  // Line widths grow with the page, so curves keep their weight at large sizes.
  function line(width) { return width * Math.max(1, remPx() / 13); }

  const colors = {
    grid: 'rgba(255,255,255,0.07)', axis: 'rgba(255,255,255,0.18)', text: '#8a919d',
    accent: '#e0a84b', accent2: '#58b7d8', good: '#6fcf8a', warn: '#e0c14b', bad: '#e0625a', faint: '#565c66',
  };

  function logScale(v0, v1, p0, p1) {
    const l0 = Math.log(v0), l1 = Math.log(v1);
    return (v) => p0 + (Math.log(Math.max(v, 1e-12)) - l0) / (l1 - l0) * (p1 - p0);
  }

  function linScale(v0, v1, p0, p1) { return (v) => p0 + (v - v0) / (v1 - v0) * (p1 - p0); }

  function formatHz(f) { return f >= 1000 ? (f / 1000) + 'k' : String(f); }

  // A "nice" upper bound and tick step for a value range starting at zero.
  function niceMax(v) {
    const steps = [0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000];
    const top = Math.max(v, 1e-3);
    for (const s of steps) if (top / s <= 5) return { max: Math.ceil(top / s) * s, step: s };
    const s = Math.pow(10, Math.ceil(Math.log10(top / 5)));
    return { max: Math.ceil(top / s) * s, step: s };
  }

  function label(ctx, text, x, y, align = 'left', base = 'alphabetic', color = colors.text) {
    ctx.fillStyle = color;
    ctx.textAlign = align;
    ctx.textBaseline = base;
    ctx.fillText(text, x, y);
  }

  function font(ctx, scale = 0.72) { ctx.font = `${(remPx() * scale).toFixed(1)}px "DejaVu Sans", system-ui, sans-serif`; }

  PVB.plot = { surface, remPx, line, colors, logScale, linScale, formatHz, niceMax, label, font };
})(window.PVB = window.PVB || {});
