// Editor size: scale presets and automatic scale through "setUiScale", and a resize grip that
// asks for a new logical size through "setWindowSize".
(function (PVB) {
  'use strict';
  const { bridge, controls } = PVB;
  const { el } = controls;

  let size = null, button = null, options = [];

  function refresh() {
    return bridge.callWithin(2000, 'getUiSize').then((s) => {
      if (s && typeof s === 'object') { size = s; show(); }
    });
  }

  function percent(v) { return Math.round(v * 100) + '%'; }

  // Entries as [value, text]: automatic, the presets, and a fixed scale that is none of them.
  function show() {
    const presets = (Array.isArray(size.presets) ? size.presets : []).filter((v) => typeof v === 'number');
    options = [['auto', `Auto (${percent(size.autoScale || size.scale || 1)})`], ...presets.map((v) => [v, percent(v)])];
    if (size.mode !== 'auto' && !presets.some((v) => Math.abs(v - size.scale) < 1e-6)) options.push([size.scale, percent(size.scale)]);
    const text = size.mode === 'auto' ? options[0][1] : percent(size.scale);
    button.replaceChildren(el('span', 'menu-text', text));
    button.dataset.value = size.mode === 'auto' ? 'auto' : String(size.scale);
    document.getElementById('resize-grip').hidden = !size.resizable;
  }

  function chosen() {
    if (!size) return -1;
    return options.findIndex(([v]) => (size.mode === 'auto' ? v === 'auto' : typeof v === 'number' && Math.abs(v - size.scale) < 1e-6));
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
    button = document.getElementById('scale');
    if (!bridge.has('getUiSize')) {
      button.closest('.scale').hidden = true;
      document.getElementById('resize-grip').hidden = true;
      return Promise.resolve();
    }
    controls.menuButton(button, () => options.map(([, text]) => text), chosen, (i) => {
      if (options[i]) bridge.call('setUiScale', options[i][0]).then(refresh, () => {});
    });
    attachGrip(document.getElementById('resize-grip'));
    window.addEventListener('resize', () => { if (size) refresh(); });
    return refresh();
  }

  PVB.size = { start, refresh, get state() { return size; } };
})(window.PVB = window.PVB || {});
