// The decay picture from "getDecayCurve": T60 and the cut filters against frequency, the early
// reflections, predelay, gate or impulse envelope against time. Fetched again when a parameter
// it depends on changes, one request at a time.
(function (PVB) {
  'use strict';
  const { bridge, plot, params: model } = PVB;
  const { colors } = plot;

  const ids = PVB.layout.ids;
  const dependsOn = new Set(['algorithm', 'predelay', 'predelaySync', 'predelayNote', 'decay', 'size', 'lowMult',
    'lowFreq', 'highMult', 'highFreq', 'lowCut', 'highCut', 'freeze', 'roomDesigner', 'roomShape', 'roomWidth',
    'roomDepth', 'roomHeight', 'sourceX', 'sourceY', 'listenerX', 'listenerY', 'wallMaterial', 'floorMaterial',
    'ceilingMaterial', 'gateTime', 'gateShape'].map((key) => ids[key]));
  let curve = null, surface = null, fetches = 0;
  const curveListeners = [];

  const fetch = bridge.oneAtATime(() => {
    const width = surface ? surface.size().width : 0;
    const points = Math.max(16, Math.min(1024, Math.round((width || 480) / 3)));
    fetches++;
    return bridge.callWithin(2000, 'getDecayCurve', points);
  }, (c) => {
    if (c && Array.isArray(c.f)) { curve = c; surface.request(); caption(); for (const fn of curveListeners) fn(c); }
  });

  function caption() {
    const node = document.getElementById('decay-caption');
    if (!curve) { node.textContent = ''; return; }
    const t = (v) => (v >= 1e8 ? '\u221E' : v.toFixed(2) + ' s');
    const pre = `predelay ${curve.predelayMs.toFixed(1)} ms` + (curve.predelayClamped ? ' (limited)' : '');
    let head;
    if (curve.frozen) head = 'frozen';
    else if (curve.kind === 'gated') head = `gate ${Math.round(curve.gateMs)} ms`;
    else if (curve.kind === 'conv') head = curve.irSeconds > 0 ? `impulse ${curve.irSeconds.toFixed(2)} s` : 'no impulse response';
    else head = `tail T60 low ${t(curve.tLow)} \u00B7 mid ${t(curve.decay)} \u00B7 high ${t(curve.tHigh)}`;
    node.textContent = head + ' \u00B7 ' + pre;
    node.title = curve.kind === 'decay' && !curve.frozen
      ? 'Decay time of the reverb tail (60 dB) below Low Freq, at mid frequencies and above High Freq, from Decay and the multipliers'
      : '';
  }

  function drawFrequency(ctx, x0, y0, x1, y1) {
    const fx = plot.logScale(20, 20000, x0, x1);
    const finite = curve.t60.filter((v) => v < 1e8);
    const bands = curve.kind === 'conv' && curve.irBands ? curve.irBands : null;
    const peak = Math.max(0.5, ...finite, ...(bands ? bands.t60 : []));
    const { max, step } = plot.niceMax(peak * 1.1);
    const fy = plot.linScale(0, max, y1, y0);
    const cy = plot.linScale(0, -60, y0, y1);
    ctx.lineWidth = 1;
    const freqs = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
    freqs.forEach((f, i) => {
      const x = Math.round(fx(f)) + 0.5;
      ctx.strokeStyle = colors.grid; ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, y1); ctx.stroke();
      // The end labels stand inside the plot's width, clear of the axis labels beside it.
      const align = i === 0 ? 'left' : i === freqs.length - 1 ? 'right' : 'center';
      plot.tick(ctx, plot.formatHz(f), x, y1 + 3, align, 'top');
    });
    // The time axis starts at zero at the frequency axis; its first label is the next step.
    for (let v = step; v <= max + 1e-9; v += step) {
      const y = Math.round(fy(v)) + 0.5;
      ctx.strokeStyle = colors.grid; ctx.beginPath(); ctx.moveTo(x0, y); ctx.lineTo(x1, y); ctx.stroke();
      plot.tick(ctx, (step < 1 ? v.toFixed(1) : v.toFixed(0)) + ' s', x0 - 3, y, 'right', 'middle');
    }
    for (const db of [0, -20, -40, -60]) plot.tick(ctx, db + ' dB', x1 + 3, cy(db), 'left', db === 0 ? 'top' : db === -60 ? 'bottom' : 'middle', colors.faint);

    // The wet cut filters as a shaded response from the top.
    ctx.beginPath();
    curve.f.forEach((f, i) => { const x = fx(f), y = cy(curve.cut[i]); if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y); });
    ctx.strokeStyle = 'rgba(88,183,216,0.85)'; ctx.lineWidth = plot.line(1.5); ctx.stroke(); ctx.lineWidth = 1;
    ctx.lineTo(x1, y0); ctx.lineTo(x0, y0); ctx.closePath();
    ctx.fillStyle = 'rgba(88,183,216,0.08)'; ctx.fill();

    for (const f of [curve.lowFreq, curve.highFreq]) {
      if (!(f > 0)) continue;
      const x = fx(f);
      ctx.setLineDash([3, 3]); ctx.strokeStyle = colors.faint;
      ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, y1); ctx.stroke(); ctx.setLineDash([]);
    }

    const modelDim = curve.kind !== 'decay';
    if (curve.frozen) {
      ctx.strokeStyle = '#9fd3ff'; ctx.lineWidth = plot.line(2);
      ctx.beginPath(); ctx.moveTo(x0, y0 + 1); ctx.lineTo(x1, y0 + 1); ctx.stroke(); ctx.lineWidth = 1;
      plot.label(ctx, '\u221E  frozen', (x0 + x1) / 2, y0 + 6, 'center', 'top', '#9fd3ff');
    } else {
      ctx.beginPath();
      curve.f.forEach((f, i) => { const x = fx(f), y = fy(Math.min(curve.t60[i], max)); if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y); });
      ctx.strokeStyle = modelDim ? 'rgba(224,168,75,0.35)' : colors.accent; ctx.lineWidth = plot.line(2); ctx.stroke(); ctx.lineWidth = 1;
      if (!modelDim) {
        ctx.lineTo(x1, y1); ctx.lineTo(x0, y1); ctx.closePath();
        const grad = ctx.createLinearGradient(0, y0, 0, y1);
        grad.addColorStop(0, 'rgba(224,168,75,0.25)'); grad.addColorStop(1, 'rgba(224,168,75,0.02)');
        ctx.fillStyle = grad; ctx.fill();
      }
    }
    if (bands && bands.f.length) {
      ctx.fillStyle = colors.accent;
      bands.f.forEach((f, i) => {
        const x = fx(f), y = fy(Math.min(bands.t60[i], max));
        ctx.fillRect(x - 4, y, 8, y1 - y);
      });
    }
  }

  function drawTime(ctx, x0, y0, x1, y1) {
    const pre = curve.predelayMs || 0;
    const taps = curve.erTaps || [];
    let span = pre + 20;
    for (const t of taps) span = Math.max(span, pre + t.t + 5);
    if (curve.kind === 'gated') span = Math.max(span, pre + (curve.gateMs || 0) * 1.15);
    if (curve.kind === 'conv') span = Math.max(span, pre + (curve.irSeconds || 0) * 1000);
    const { max, step } = plot.niceMax(span);
    const tx = plot.linScale(0, max, x0, x1);
    // A lane at the top holds the predelay label; the data stays below it.
    const lane = plot.remPx() * 1.15;
    const top = y0 + lane;
    const gy = plot.linScale(0, 1, y1, top);
    for (let t = 0; t <= max + 1e-9; t += step) {
      const x = Math.round(tx(t)) + 0.5;
      ctx.strokeStyle = colors.grid; ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, y1); ctx.stroke();
      const text = t >= 1000 ? (t / 1000).toFixed(step >= 1000 ? 0 : 1) + ' s' : t.toFixed(0) + ' ms';
      plot.tick(ctx, text, x, y1 + 3, t === 0 ? 'left' : t + step > max + 1e-9 ? 'right' : 'center', 'top');
    }
    ctx.strokeStyle = colors.axis; ctx.beginPath(); ctx.moveTo(x0, y1 + 0.5); ctx.lineTo(x1, y1 + 0.5); ctx.stroke();

    if (curve.kind === 'conv' && Array.isArray(curve.irEnv) && curve.irEnv.length > 1) {
      const n = curve.irEnv.length, secs = curve.irSeconds || 0;
      const ey = plot.linScale(-90, 0, y1, top);
      ctx.beginPath(); ctx.moveTo(tx(pre), y1);
      curve.irEnv.forEach((db, i) => ctx.lineTo(tx(pre + secs * 1000 * i / (n - 1)), ey(Math.max(-90, Math.min(0, db)))));
      ctx.lineTo(tx(pre + secs * 1000), y1); ctx.closePath();
      ctx.fillStyle = 'rgba(224,168,75,0.3)'; ctx.fill(); ctx.strokeStyle = colors.accent; ctx.stroke();
    }
    if (curve.kind === 'gated' && Array.isArray(curve.gate)) {
      ctx.beginPath();
      curve.gate.forEach((p, i) => { const x = tx(pre + p.t), y = gy(Math.max(0, Math.min(1, p.g))); if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y); });
      ctx.strokeStyle = colors.accent; ctx.lineWidth = plot.line(2); ctx.stroke(); ctx.lineWidth = 1;
    }
    const gmax = Math.max(1e-9, ...taps.map((t) => Math.abs(t.g)));
    ctx.strokeStyle = colors.accent2; ctx.lineWidth = plot.line(1.5);
    for (const t of taps) {
      const x = Math.round(tx(pre + t.t)) + 0.5;
      ctx.beginPath(); ctx.moveTo(x, y1); ctx.lineTo(x, gy(Math.abs(t.g) / gmax * 0.9)); ctx.stroke();
    }
    ctx.lineWidth = 1;
    const px = Math.round(tx(pre)) + 0.5;
    ctx.strokeStyle = colors.bad; ctx.beginPath(); ctx.moveTo(px, y0); ctx.lineTo(px, y1); ctx.stroke();
    plot.keepClear(ctx, x0, top, x1, y1, 'time data');
    // Right of its line, or left of it when the line is near the right end.
    const room = ctx.measureText('predelay').width + 6;
    if (px + room <= x1) plot.label(ctx, 'predelay', px + 3, y0 + 1, 'left', 'top', colors.bad);
    else plot.label(ctx, 'predelay', px - 3, y0 + 1, 'right', 'top', colors.bad);
  }

  function draw(ctx, w, h) {
    if (!curve) return;
    const px = plot.font(ctx);
    const rem = plot.remPx();
    const left = ctx.measureText('20.0 s').width + 6, right = w - ctx.measureText('-60 dB').width - 6;
    const split = Math.round(h * 0.6);
    drawFrequency(ctx, left, px * 0.7, right, split - px * 1.5);
    drawTime(ctx, left, split + rem * 0.2, right, h - px * 1.4);
  }

  function start() {
    surface = plot.surface(document.getElementById('decay-view'), draw);
    model.onAny((p) => { if (dependsOn.has(p.id)) fetch(); });
    // A synced predelay follows the host tempo.
    setInterval(() => {
      const sync = model.get(ids.predelaySync);
      if (sync && model.indexOf(sync, sync.normalized)) fetch();
    }, 2000);
    fetch();
  }

  PVB.decay = { start, refresh: fetch, onCurve: (fn) => curveListeners.push(fn), get curve() { return curve; }, get fetches() { return fetches; } };
})(window.PVB = window.PVB || {});
