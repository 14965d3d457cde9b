// The Room Designer view from "getRoomDesign": the floor plan with draggable source and
// listener (editing their position parameters) and the reflections both ears receive.
(function (PVB) {
  'use strict';
  const { bridge, plot, params: model, layout } = PVB;
  const { el } = PVB.controls;
  const { colors } = plot;
  const ids = layout.ids;

  const dependsOn = new Set(['roomShape', 'roomWidth', 'roomDepth', 'roomHeight', 'sourceX', 'sourceY', 'listenerX',
    'listenerY', 'wallMaterial', 'floorMaterial', 'ceilingMaterial'].map((key) => ids[key]));
  let design = null, surface = null, canvas = null, fetches = 0;
  let frame = null;  // room-to-canvas mapping of the last drawing
  let drag = null;

  const fetch = bridge.oneAtATime(() => {
    fetches++;
    return bridge.callWithin(2000, 'getRoomDesign');
  }, (d) => {
    if (d && Array.isArray(d.poly)) { design = d; surface.request(); caption(); }
  });

  function caption() {
    const node = document.getElementById('room-caption');
    if (!design) { node.textContent = ''; return; }
    const c = layout.current();
    if (!layout.usedBy(ids.roomDesigner, c.algorithm, c.roomDesigner, c.sync)) {
      const p = model.get(ids.algorithm);
      node.textContent = `not used by ${p ? p.items[c.algorithm] : 'this algorithm'}`;
      return;
    }
    node.textContent = c.roomDesigner ? '' : 'off';
    figures();
  }

  // The room's own reverberation time from its size and materials, band by band. It shapes the
  // designed reflections; the tail's decay is the Decay control's.
  function figures() {
    const node = document.getElementById('room-figures');
    if (!design) { node.hidden = true; return; }
    const t = Array.isArray(design.t60) ? design.t60 : [];
    const size = el('div', 'size', `${design.w.toFixed(1)} \u00D7 ${design.d.toFixed(1)} \u00D7 ${design.h.toFixed(1)} m \u00B7 ` +
      `${Math.round(design.volume)} m\u00B3`);
    const lines = [size];
    if (t.length === 3 && layout.current().roomDesigner) {
      // Each band's figure stays whole when the line wraps.
      const line = el('div', 't60', 'room T60 ');
      ['low', 'mid', 'high'].forEach((band, i) => {
        line.append(el('span', 'band', `${band} ${t[i].toFixed(2)} s`), i < 2 ? ' \u00B7 ' : '');
      });
      lines.push(line);
    }
    node.replaceChildren(...lines);
    node.hidden = false;
    node.title = 'Reverberation time of the designed room from its size and materials; it colours the early reflections. ' +
      'The reverb tail follows Decay.';
  }

  function draw(ctx, w, h) {
    if (!design) return;
    const px = plot.font(ctx);
    const rem = plot.remPx();
    const stripH = Math.max(px * 3.6, h * 0.26);
    const planH = h - stripH - rem * 0.4;
    const W = design.w, D = design.d;
    // The top margin holds the "front" label.
    const pad = rem * 0.6, padTop = px * 1.3 + 4;
    const s = Math.max(1e-6, Math.min((w - 2 * pad) / W, (planH - pad - padTop) / D));
    const ox = (w - W * s) / 2, oy = padTop + (planH - pad - padTop - D * s) / 2;
    // y = 0 is the front wall, drawn at the top, nearest the stage.
    frame = { s, ox, oy, W, D, toX: (x) => ox + x * s, toY: (y) => oy + y * s };
    const active = isActive();
    ctx.globalAlpha = active ? 1 : 0.45;

    ctx.beginPath();
    design.poly.forEach(([x, y], i) => { const px = frame.toX(x), py = frame.toY(y); if (i) ctx.lineTo(px, py); else ctx.moveTo(px, py); });
    ctx.closePath();
    ctx.fillStyle = '#1c2026'; ctx.fill();
    ctx.strokeStyle = '#8a919d'; ctx.lineWidth = plot.line(2); ctx.stroke(); ctx.lineWidth = 1;
    plot.label(ctx, 'front', frame.toX(W / 2), frame.toY(0) - 3, 'center', 'bottom', colors.faint);

    const src = design.src, lis = design.lis;
    ctx.strokeStyle = 'rgba(255,255,255,0.15)'; ctx.setLineDash([4, 4]);
    ctx.beginPath(); ctx.moveTo(frame.toX(src[0]), frame.toY(src[1])); ctx.lineTo(frame.toX(lis[0]), frame.toY(lis[1])); ctx.stroke();
    ctx.setLineDash([]);
    const r = Math.max(5, rem * 0.55);
    marker(ctx, frame.toX(src[0]), frame.toY(src[1]), r, colors.accent, 'S', drag && drag.which === 'source');
    marker(ctx, frame.toX(lis[0]), frame.toY(lis[1]), r, colors.accent2, 'L', drag && drag.which === 'listener');

    // Reflections: left ear upward, right ear downward, against arrival time.
    const y0 = h - stripH, mid = y0 + stripH / 2, x0 = rem * 0.6, x1 = w - rem * 0.6;
    ctx.fillStyle = '#181b20'; ctx.fillRect(0, y0, w, stripH);
    const span = Math.max(10, design.spanMs || 0);
    const { max, step } = plot.niceMax(span);
    const tx = plot.linScale(0, max, x0, x1);
    plot.label(ctx, 'L', 3, y0 + 2, 'left', 'top', colors.faint);
    plot.label(ctx, 'R', 3, h - 2, 'left', 'bottom', colors.faint);
    plot.label(ctx, 'ms', x1, y0 + 2, 'right', 'top', colors.faint);
    for (let t = step; t <= max + 1e-9; t += step) {
      const x = Math.round(tx(t)) + 0.5;
      ctx.strokeStyle = colors.grid; ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, h); ctx.stroke();
      plot.tick(ctx, t.toFixed(0), x + 2, h - 2, 'left', 'bottom', colors.faint);
    }
    const ears = design.taps || [[], []];
    const gmax = Math.max(1e-9, ...ears.flat().map((t) => Math.abs(t.g)));
    const amp = stripH / 2 - rem * 0.3;
    const orderColor = ['', colors.accent, '#c58f44', '#8c6a3b'];
    ctx.lineWidth = plot.line(1);
    ears.forEach((taps, ear) => {
      for (const t of taps) {
        const x = Math.round(tx(t.t)) + 0.5, len = Math.abs(t.g) / gmax * amp;
        ctx.strokeStyle = orderColor[t.o] || colors.accent;
        ctx.beginPath(); ctx.moveTo(x, mid); ctx.lineTo(x, ear ? mid + len : mid - len); ctx.stroke();
      }
    });
    ctx.lineWidth = 1;
    ctx.strokeStyle = colors.axis; ctx.beginPath(); ctx.moveTo(x0, mid + 0.5); ctx.lineTo(x1, mid + 0.5); ctx.stroke();
    ctx.globalAlpha = 1;
  }

  function marker(ctx, x, y, r, color, text, hot) {
    ctx.beginPath(); ctx.arc(x, y, hot ? r * 1.25 : r, 0, Math.PI * 2);
    ctx.fillStyle = color; ctx.fill();
    ctx.strokeStyle = '#0d0f12'; ctx.lineWidth = plot.line(2); ctx.stroke(); ctx.lineWidth = 1;
    plot.label(ctx, text, x, y + 0.5, 'center', 'middle', '#0d0f12');
  }

  function isActive() {
    const c = layout.current();
    return layout.usedBy(ids.sourceX, c.algorithm, c.roomDesigner, c.sync);
  }

  function hit(e) {
    if (!frame || !design) return null;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left, y = e.clientY - rect.top;
    const r = Math.max(10, plot.remPx() * 1.1);
    const near = (p) => Math.hypot(frame.toX(p[0]) - x, frame.toY(p[1]) - y) <= r;
    if (near(design.lis)) return 'listener';
    if (near(design.src)) return 'source';
    return null;
  }

  // Positions are fractions of the room's width and depth; the module keeps them inside the walls.
  function fractions(e) {
    const rect = canvas.getBoundingClientRect();
    const x = (e.clientX - rect.left - frame.ox) / frame.s, y = (e.clientY - rect.top - frame.oy) / frame.s;
    return [Math.min(Math.max(x / frame.W, 0), 1), Math.min(Math.max(y / frame.D, 0), 1)];
  }

  function attach() {
    canvas.addEventListener('pointerdown', (e) => {
      const which = hit(e);
      if (!which || e.button !== 0) return;
      e.preventDefault();
      canvas.setPointerCapture(e.pointerId);
      const pair = which === 'source' ? [ids.sourceX, ids.sourceY] : [ids.listenerX, ids.listenerY];
      drag = { which, pair, begun: false };
      surface.request();
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!drag) { canvas.style.cursor = hit(e) ? 'grab' : ''; return; }
      if (!drag.begun) { drag.begun = true; drag.pair.forEach((id) => model.begin(id)); }
      const [fx, fy] = fractions(e);
      model.perform(drag.pair[0], fx);
      model.perform(drag.pair[1], fy);
      // Draw the marker where the pointer is until the new design arrives.
      const key = drag.which === 'source' ? 'src' : 'lis';
      design[key] = [fx * frame.W, fy * frame.D, design[key][2]];
      surface.request();
    });
    const finish = (e) => {
      if (!drag) return;
      if (canvas.hasPointerCapture(e.pointerId)) canvas.releasePointerCapture(e.pointerId);
      if (drag.begun) drag.pair.forEach((id) => model.end(id));
      drag = null;
      fetch();
    };
    canvas.addEventListener('pointerup', finish);
    canvas.addEventListener('pointercancel', finish);
  }

  function start() {
    canvas = document.getElementById('room-view');
    surface = plot.surface(canvas, draw);
    attach();
    model.onAny((p) => {
      if (dependsOn.has(p.id)) fetch();
      else if (p.id === ids.algorithm || p.id === ids.roomDesigner) { surface.request(); caption(); figures(); }
    });
    fetch();
  }

  // Where a marker is drawn, in page coordinates.
  function markerPoint(which) {
    if (!frame || !design) return null;
    const p = which === 'source' ? design.src : design.lis;
    const rect = canvas.getBoundingClientRect();
    return { x: rect.left + frame.toX(p[0]), y: rect.top + frame.toY(p[1]) };
  }

  PVB.room = { start, refresh: fetch, markerPoint, get design() { return design; }, get fetches() { return fetches; } };
})(window.PVB = window.PVB || {});
