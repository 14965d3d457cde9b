// Evaluated in the page of the editor: the CSS viewport with the applied scale, texts cut short, panels
// over one another and the smallest text, knob and slider sizes. No single quotes: the tool quotes
// its arguments in them.
(async function () {
  const ui = await getUiSize();
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    const s = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && s.visibility !== "hidden" && s.display !== "none";
  };
  const name = (e) => {
    const classes = typeof e.className === "string" ? e.className.trim().split(/\s+/).filter(Boolean) : [];
    const text = (e.textContent || "").trim().replace(/\s+/g, " ").slice(0, 24);
    return e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") + classes.map((c) => "." + c).join("") +
      (text ? " \"" + text + "\"" : "");
  };
  const cut = [];
  for (const e of document.querySelectorAll(".label, .value, button, select, .menu, .menu *")) {
    if (shown(e) && e.scrollWidth > e.clientWidth + 1) cut.push(name(e) + ": " + e.scrollWidth + " > " + e.clientWidth + " px");
  }
  const boxes = [...document.querySelectorAll(".panel, #sections > *")].filter(shown);
  const overlaps = [];
  for (let i = 0; i < boxes.length; ++i) {
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i], b = boxes[j];
      if (a.contains(b) || b.contains(a)) continue;
      const r = a.getBoundingClientRect(), q = b.getBoundingClientRect();
      const w = Math.min(r.right, q.right) - Math.max(r.left, q.left);
      const h = Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top);
      if (w > 1 && h > 1) overlaps.push(name(a) + " and " + name(b) + ": " + Math.round(w) + " x " + Math.round(h) + " px");
    }
  }
  // Controls reaching out of their panel lie over the next one.
  const spills = [];
  for (const b of boxes) {
    const r = b.getBoundingClientRect();
    for (const e of b.querySelectorAll(".ctl, button, select, .menu")) {
      if (!shown(e)) continue;
      const q = e.getBoundingClientRect();
      if (q.left < r.left - 1 || q.right > r.right + 1 || q.top < r.top - 1 || q.bottom > r.bottom + 1)
        spills.push(name(e) + " reaches out of " + name(b) + " by " +
          Math.round(Math.max(r.left - q.left, q.right - r.right, r.top - q.top, q.bottom - r.bottom)) + " px");
    }
  }
  let minFont = null, minFontAt = "";
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const e = t.parentElement;
    if (!e || !t.textContent.trim() || !shown(e)) continue;
    const size = parseFloat(getComputedStyle(e).fontSize);
    if (minFont === null || size < minFont) { minFont = size; minFontAt = name(e); }
  }
  const smallest = (selector, measure) => {
    let min = null, at = "";
    for (const e of document.querySelectorAll(selector)) {
      if (!shown(e)) continue;
      const v = measure(e.getBoundingClientRect());
      if (min === null || v < min) { min = v; at = name(e); }
    }
    return { px: min, at };
  };
  return {
    width: innerWidth, height: innerHeight, scale: ui.scale, cut, overlaps, spills,
    minFontPx: minFont, minFontAt,
    knob: smallest(".knob", (r) => r.width),
    bar: smallest(".slider .bar", (r) => r.height),
  };
})()
