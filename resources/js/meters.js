// Meters from "getVbMeters": one call in flight at a time, polled at the display rate while audio
// arrives and slower when nothing does.
(function (PVB) {
  'use strict';
  const { bridge, plot } = PVB;
  const { colors } = plot;

  const kFloorDb = -60, kTopDb = 6, kDuckRangeDb = 24;
  const kFallDbPerSecond = 24;
  const kHistorySeconds = 3;
  // Polls without audio: soon after it stops, then slower once the page has been still a while.
  const kIdleIntervalMs = 150, kStillIntervalMs = 500, kStillAfterMs = 3000;
  const kAnswerWaitMs = 1000;

  const state = {
    levels: [kFloorDb, kFloorDb, kFloorDb, kFloorDb],
    gr: 0,
    wet: [], duck: [],
    sliceSec: 0.05,
    frozen: false, sc: false, play: false, arm: -1, bpm: 0, fs: 0,
    ir: null,
    polls: 0, answers: 0, lastFresh: 0,
  };
  const listeners = [];
  let surface = null, indicators = null;
  let inFlight = false, lastFrame = 0, dirty = true;

  function clampDb(v) { return typeof v === 'number' && isFinite(v) ? Math.max(kFloorDb, Math.min(kTopDb, v)) : kFloorDb; }

  function take(m, now) {
    if (!m || typeof m !== 'object') return;
    state.answers++;
    // An answer that changes nothing draws nothing.
    let changed = false;
    const peaks = [...(m.in || []), ...(m.out || [])];
    for (let i = 0; i < 4; ++i) {
      const v = clampDb(peaks[i]);
      if (v > state.levels[i]) { state.levels[i] = v; changed = true; }
    }
    // The held reduction, or the largest of the history when that is more.
    const history = Array.isArray(m.sg) ? m.sg.map((v) => Math.abs(Number(v) || 0)) : [];
    const gr = Math.min(kDuckRangeDb, Math.max(typeof m.gr === 'number' && isFinite(m.gr) ? Math.abs(m.gr) : 0, ...history));
    if (gr > state.gr) { state.gr = gr; changed = true; }
    const before = [state.frozen, state.sc, state.play, state.arm, state.bpm].join();
    if (m.sliceSec > 0) state.sliceSec = m.sliceSec;
    const keep = Math.max(16, Math.ceil(kHistorySeconds / state.sliceSec));
    if (Array.isArray(m.sw) && m.sw.length) { state.wet.push(...m.sw.map(clampDb)); changed = true; }
    if (Array.isArray(m.sg)) state.duck.push(...m.sg.map((v) => Math.min(kDuckRangeDb, Math.abs(Number(v) || 0))));
    if (state.wet.length > keep) state.wet.splice(0, state.wet.length - keep);
    if (state.duck.length > keep) state.duck.splice(0, state.duck.length - keep);
    // Transport and tempo mean something only once a meter block has arrived (a sample rate is known).
    state.frozen = !!m.frozen; state.sc = !!m.sc; state.play = !!m.play && Number(m.fs) > 0;
    state.arm = typeof m.arm === 'number' ? m.arm : -1;
    state.bpm = Number(m.bpm) || 0; state.fs = Number(m.fs) || 0;
    if (m.fresh) state.lastFresh = now;
    const ir = m.ir && typeof m.ir === 'object' ? m.ir : null;
    const irChanged = JSON.stringify(ir) !== JSON.stringify(state.ir);
    state.ir = ir;
    if (changed || irChanged || before !== [state.frozen, state.sc, state.play, state.arm, state.bpm].join()) dirty = true;
    for (const fn of listeners) fn(state, irChanged);
  }

  // While audio arrives the next poll follows the display; without it a timer polls slowly and
  // no frame is asked for unless something is to be drawn.
  function poll() {
    if (inFlight) return;
    inFlight = true;
    state.polls++;
    bridge.callWithin(kAnswerWaitMs, 'getVbMeters').then((m) => {
      inFlight = false;
      const now = performance.now();
      take(m, now);
      const quiet = now - state.lastFresh;
      if (quiet < 1000) requestAnimationFrame(poll);
      else setTimeout(poll, quiet < kStillAfterMs ? kIdleIntervalMs : kStillIntervalMs);
      if (dirty) requestDraw();
    });
  }

  function decay(dt) {
    const fall = kFallDbPerSecond * dt;
    let moving = false;
    for (let i = 0; i < 4; ++i) {
      if (state.levels[i] > kFloorDb) { state.levels[i] = Math.max(kFloorDb, state.levels[i] - fall); moving = true; }
    }
    if (state.gr > 0) { state.gr = Math.max(0, state.gr - fall); moving = true; }
    return moving;
  }

  function levelColor(db) { return db > 0 ? colors.bad : db > -6 ? colors.warn : colors.good; }

  // Where the last paint put the bars, in CSS pixels of the canvas.
  const geometry = { width: 0, height: 0, bars: [], gr: null };

  function draw(ctx, w, h) {
    const px = plot.font(ctx);
    const rem = plot.remPx();
    const line = px * 1.25;
    const barsBottom = Math.round(h * 0.62);
    const top = line + 2, bottom = barsBottom - line - 2;
    const y = plot.linScale(kTopDb, kFloorDb, top, bottom);
    const scaleW = ctx.measureText('-60').width + 4;
    const gap = Math.max(2, rem * 0.2);
    // Five bars: L R, a double gap, L R, a double gap, GR; a gap after the scale and at the right edge.
    const barW = Math.max(2, (w - scaleW - gap * 8) / 5);
    const xs = [];
    let x = scaleW + gap;
    for (let i = 0; i < 5; ++i) { xs.push(x); x += barW + (i === 1 || i === 3 ? 2 * gap : gap); }
    const grX = xs[4];
    Object.assign(geometry, { width: w, height: h, bars: xs.slice(0, 4).map((bx) => ({ x: bx, w: barW })),
                              gr: { x: grX, w: barW, top, bottom } });
    const inside = (text, cx) => {
      const half = ctx.measureText(text).width / 2;
      return Math.min(Math.max(cx, half + 1), w - half - 1);
    };
    for (const db of [6, 0, -6, -12, -24, -36, -48, -60]) {
      const yy = Math.round(y(db)) + 0.5;
      ctx.strokeStyle = db === 0 ? colors.axis : colors.grid;
      ctx.beginPath(); ctx.moveTo(scaleW, yy); ctx.lineTo(grX - gap, yy); ctx.stroke();
      plot.tick(ctx, String(db), scaleW - 3, yy, 'right', 'middle');
    }
    const names = ['L', 'R', 'L', 'R'];
    state.levels.forEach((db, i) => {
      ctx.fillStyle = '#2a2e35';
      ctx.fillRect(xs[i], top, barW, bottom - top);
      const yy = y(db);
      const grad = ctx.createLinearGradient(0, bottom, 0, top);
      grad.addColorStop(0, colors.good); grad.addColorStop(0.8, colors.warn); grad.addColorStop(1, colors.bad);
      ctx.fillStyle = grad;
      if (db > kFloorDb) ctx.fillRect(xs[i], yy, barW, bottom - yy);
      plot.label(ctx, names[i], inside(names[i], xs[i] + barW / 2), top - 2, 'center', 'bottom');
    });
    const under = barsBottom - 1;
    plot.label(ctx, 'IN', inside('IN', (xs[0] + xs[1] + barW) / 2), under, 'center', 'bottom');
    plot.label(ctx, 'OUT', inside('OUT', (xs[2] + xs[3] + barW) / 2), under, 'center', 'bottom');
    // Ducking gain reduction hangs from the top; its amount in dB stands above it.
    const gy = plot.linScale(0, kDuckRangeDb, top, bottom);
    ctx.fillStyle = '#2a2e35';
    ctx.fillRect(grX, top, barW, bottom - top);
    ctx.fillStyle = colors.accent2;
    if (state.gr > 0) ctx.fillRect(grX, top, barW, Math.max(1, gy(state.gr) - top));
    const amount = state.gr >= 9.95 ? state.gr.toFixed(0) : state.gr > 0.05 ? state.gr.toFixed(1) : '0';
    plot.label(ctx, amount, inside(amount, grX + barW / 2), top - 2, 'center', 'bottom', colors.accent2);
    plot.label(ctx, 'GR', inside('GR', grX + barW / 2), under, 'center', 'bottom');

    // Wet level and ducking history, newest at the right.
    const hy0 = barsBottom + 2, hy1 = h - 2;
    ctx.fillStyle = '#181b20';
    ctx.fillRect(2, hy0, w - 4, hy1 - hy0);
    plot.label(ctx, 'WET / DUCK', 5, hy0 + 2, 'left', 'top', colors.faint);
    plot.keepClear(ctx, 2, hy0 + line + 2, w - 2, hy1, 'history');
    const keep = Math.max(16, Math.ceil(kHistorySeconds / state.sliceSec));
    const hx = (i, n) => w - 3 - (n - 1 - i) * (w - 6) / (keep - 1);
    // One point per pixel column: the largest value that falls into it.
    const trace = (values, map, color) => {
      if (values.length < 2) return;
      const n = values.length, columns = Math.max(2, Math.floor(w - 6));
      const per = Math.max(1, (keep - 1) / columns);
      ctx.strokeStyle = color; ctx.lineWidth = plot.line(1.5); ctx.beginPath();
      let started = false;
      for (let end = n; end > 0; end -= per) {
        const from = Math.max(0, Math.floor(end - per)), to = Math.max(from + 1, Math.floor(end));
        let v = -Infinity;
        for (let i = from; i < to; ++i) if (values[i] > v) v = values[i];
        const px = hx(to - 1, n), py = map(v);
        if (started) ctx.lineTo(px, py); else { ctx.moveTo(px, py); started = true; }
      }
      ctx.stroke(); ctx.lineWidth = 1;
    };
    trace(state.wet, plot.linScale(kFloorDb, 0, hy1, hy0 + line + 2), colors.accent);
    trace(state.duck, plot.linScale(0, kDuckRangeDb, hy0 + line + 2, hy1), colors.accent2);
  }

  function showIndicators() {
    const set = (key, on, text) => {
      const node = indicators[key];
      if (node.classList.contains('on') !== on) node.classList.toggle('on', on);
      if (text !== undefined && node.textContent !== text) node.textContent = text;
    };
    set('frozen', state.frozen);
    set('sc', state.sc);
    set('arm', state.arm === 1, state.arm < 0 ? 'ARM —' : 'ARM');
    set('tempo', state.play, (state.play ? '\u25B6 ' : '\u25A0 ') + (state.bpm > 0 ? state.bpm.toFixed(1) + ' BPM' : '— BPM'));
  }

  let drawQueued = false;
  function requestDraw() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(frame);
  }

  function frame(now) {
    drawQueued = false;
    const dt = lastFrame ? Math.min(0.1, (now - lastFrame) / 1000) : 0;
    lastFrame = now;
    const falling = decay(dt);
    if (falling) requestDraw();
    else lastFrame = 0;
    if (!dirty && !falling) return;
    dirty = false;
    surface.paint();
    showIndicators();
  }

  function start() {
    surface = plot.surface(document.getElementById('meters'), draw);
    const box = document.getElementById('indicators');
    indicators = {};
    for (const [key, text, title] of [['frozen', 'FREEZE', 'Freeze is holding the tail'], ['sc', 'SC', 'Side-chain signal present'],
                                      ['arm', 'ARM', 'Track record-arm'], ['tempo', '— BPM', 'Host transport and tempo']]) {
      const node = document.createElement('div');
      node.className = 'indicator ' + key;
      node.textContent = text;
      node.title = title;
      node.dataset.indicator = key;
      box.append(node);
      indicators[key] = node;
    }
    new ResizeObserver(() => { dirty = true; requestDraw(); }).observe(document.getElementById('meters'));
    poll();
  }

  PVB.meters = { start, state, geometry, onUpdate: (fn) => listeners.push(fn) };
})(window.PVB = window.PVB || {});
