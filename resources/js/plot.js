// Canvas helpers: device-pixel sizing that follows the element's box, and axis drawing.
(function (PVB) {
  'use strict';

  // Keeps the canvas backing store at the element's size and calls draw(ctx, width, height)
  // in CSS pixels whenever asked or resized.
  function surface(canvas, draw) {
    const ctx = canvas.getContext('2d');
    const record = { labels: [], areas: [], fontPx: Infinity, width: 0, height: 0 };
    drawn.set(canvas, record);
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
      Object.assign(record, { labels: [], areas: [], fontPx: Infinity, width, height });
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

  // What the last paint of each canvas drew: its labels' boxes, the areas kept free of labels and
  // the font size, so that placement can be checked.
  const drawn = new WeakMap();

  function box(ctx, text, x, y, align, base) {
    ctx.textAlign = align;
    ctx.textBaseline = base;
    const m = ctx.measureText(text);
    return { left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight,
             top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent };
  }

  const overlaps = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

  function label(ctx, text, x, y, align = 'left', base = 'alphabetic', color = colors.text) {
    const b = box(ctx, text, x, y, align, base);
    ctx.fillStyle = color;
    ctx.fillText(text, x, y);
    const record = drawn.get(ctx.canvas);
    if (record) record.labels.push(Object.assign({ text }, b));
    return b;
  }

  // Whether a label would lie inside the canvas, clear of the labels and areas drawn so far; tick
  // labels that would not are left out.
  function fits(ctx, text, x, y, align = 'left', base = 'alphabetic') {
    const b = box(ctx, text, x, y, align, base);
    const record = drawn.get(ctx.canvas);
    if (!record) return true;
    if (b.left < 0 || b.top < 0 || b.right > record.width || b.bottom > record.height) return false;
    return !record.labels.some((l) => overlaps(l, b)) && !record.areas.some((a) => overlaps(a, b));
  }

  // A tick label drawn only where it fits.
  function tick(ctx, text, x, y, align, base, color) {
    if (fits(ctx, text, x, y, align, base)) label(ctx, text, x, y, align, base, color);
  }

  // An area that holds data: no label is placed on it.
  function keepClear(ctx, left, top, right, bottom, name) {
    const record = drawn.get(ctx.canvas);
    if (record) record.areas.push({ name, left, top, right, bottom });
  }

  // No text is smaller than 0.85rem.
  const kMinTextRem = 0.85;
  function font(ctx, scale = kMinTextRem) {
    const px = remPx() * Math.max(scale, kMinTextRem);
    ctx.font = `${px.toFixed(1)}px "DejaVu Sans", system-ui, sans-serif`;
    const record = drawn.get(ctx.canvas);
    if (record) record.fontPx = Math.min(record.fontPx, px);
    return px;
  }

  function drawing(canvas) { return drawn.get(typeof canvas === 'string' ? document.getElementById(canvas) : canvas) || null; }

  PVB.plot = { surface, remPx, line, colors, logScale, linScale, formatHz, niceMax, label, fits, tick, keepClear, font, drawing, overlaps };
})(window.PVB = window.PVB || {});
