// Editor size: scale presets and automatic scale through "setUiScale", and a resize grip that
// asks for a new logical size through "setWindowSize".
(function (PVB) {
  'use strict';
  const { bridge, controls } = PVB;
  const { el } = controls;

  let size = null, select = null;

  function refresh() {
    return bridge.callWithin(2000, 'getUiSize').then((s) => {
      if (s && typeof s === 'object') { size = s; show(); }
    });
  }

  function percent(v) { return Math.round(v * 100) + '%'; }

  function show() {
    const presets = Array.isArray(size.presets) ? size.presets : [];
    const options = [['auto', `Auto (${percent(size.autoScale || size.scale || 1)})`], ...presets.map((v) => [String(v), percent(v)])];
    select.replaceChildren(...options.map(([value, text]) => { const o = el('option', '', text); o.value = value; return o; }));
    if (size.mode === 'auto') select.value = 'auto';
    else {
      const match = presets.find((v) => Math.abs(v - size.scale) < 1e-6);
      if (match === undefined) {
        const o = el('option', '', percent(size.scale)); o.value = String(size.scale); select.append(o);
        select.value = String(size.scale);
      } else select.value = String(match);
    }
    document.getElementById('resize-grip').hidden = !size.resizable;
  }

  function attachGrip(grip) {
    let drag = null, pending = null, queued = false;
    const send = () => {
      queued = false;
      if (!pending) return;
      const [w, h] = pending;
      pending = null;
      bridge.call('setWindowSize', w, h).catch(() => {});
    };
    grip.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      grip.setPointerCapture(e.pointerId);
      drag = { x: e.clientX, y: e.clientY, w: window.innerWidth, h: window.innerHeight };
    });
    grip.addEventListener('pointermove', (e) => {
      if (!drag) return;
      // Page coordinates are logical units, as the size is; the window's top left stays put.
      const lim = size || { minWidth: 960, minHeight: 560, maxWidth: 3840, maxHeight: 2400 };
      const w = Math.round(Math.min(Math.max(drag.w + e.clientX - drag.x, lim.minWidth), lim.maxWidth));
      const h = Math.round(Math.min(Math.max(drag.h + e.clientY - drag.y, lim.minHeight), lim.maxHeight));
      pending = [w, h];
      if (!queued) { queued = true; requestAnimationFrame(send); }
    });
    const finish = (e) => {
      if (!drag) return;
      drag = null;
      if (grip.hasPointerCapture(e.pointerId)) grip.releasePointerCapture(e.pointerId);
      send();
      refresh();
    };
    grip.addEventListener('pointerup', finish);
    grip.addEventListener('pointercancel', finish);
  }

  function start() {
    select = document.getElementById('scale');
    if (!bridge.has('getUiSize')) {
      select.closest('.scale').hidden = true;
      document.getElementById('resize-grip').hidden = true;
      return Promise.resolve();
    }
    select.addEventListener('change', () => {
      const v = select.value === 'auto' ? 'auto' : Number(select.value);
      bridge.call('setUiScale', v).then(refresh, () => {});
    });
    attachGrip(document.getElementById('resize-grip'));
    window.addEventListener('resize', () => { if (size) refresh(); });
    return refresh();
  }

  PVB.size = { start, refresh, get state() { return size; } };
})(window.PVB = window.PVB || {});
