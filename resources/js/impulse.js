// Impulse responses: the built-in list, a file through "chooseImpulseFile", and the status of
// "getImpulseInfo", asked again whenever the panel is shown, while it is shown, and when the
// meters or the decay view report another impulse response.
(function (PVB) {
  'use strict';
  const { bridge, controls, meters, decay } = PVB;
  const { el } = controls;

  const kPollMs = 2000;
  let info = null, list = null, status = null, lastSeconds = null;

  const refresh = bridge.oneAtATime(() => bridge.callWithin(5000, 'getImpulseInfo'), (i) => {
    if (i && typeof i === 'object') { info = i; show(); }
  });

  function channelsText(n) { return n === 1 ? 'mono' : n === 2 ? 'stereo' : n === 4 ? 'true stereo' : n ? n + ' channels' : '—'; }

  function show() {
    if (!info) return;
    const names = Array.isArray(info.builtins) ? info.builtins : [];
    if (list.childElementCount !== names.length) {
      list.replaceChildren(...names.map((name, i) => {
        const b = el('button', '', name);
        b.type = 'button';
        b.setAttribute('role', 'radio');
        b.dataset.builtin = String(i);
        b.addEventListener('click', () => select(1, i));
        return b;
      }));
    }
    [...list.children].forEach((b, i) => {
      const inUse = info.kind === 1 && info.builtin === i;
      b.setAttribute('aria-checked', String(inUse));
      const mark = b.querySelector('.in-use');
      if (inUse && !mark) b.prepend(el('span', 'in-use', info.status === 1 ? 'in use' : 'chosen'));
      else if (mark && !inUse) mark.remove();
      else if (mark) mark.textContent = info.status === 1 ? 'in use' : 'chosen';
    });
    const source = info.kind === 2 ? 'file' : info.kind === 1 ? 'built-in' : 'none';
    const rows = [
      ['Source', source],
      ['Name', info.name || (info.kind === 2 ? info.path.split(/[\\/]/).pop() : '—')],
      ['Channels', channelsText(info.channels)],
      ['Length', info.seconds > 0 ? info.seconds.toFixed(2) + ' s' : '—'],
      ['File rate', info.fileRate > 0 ? Math.round(info.fileRate) + ' Hz' : '—'],
    ];
    const dl = el('dl');
    for (const [k, v] of rows) { dl.append(el('dt', '', k), el('dd', '', v)); }
    const lines = [el('div', 'status-line', info.status === 1 ? 'Loaded' : info.status === 2 ? 'Could not load' : 'Nothing loaded'), dl];
    if (info.status === 2 && info.error) {
      const err = el('div', 'error', info.error);
      err.setAttribute('role', 'alert');
      lines.push(err);
    }
    status.replaceChildren(...lines);
  }

  function select(kind, index) {
    bridge.call('setImpulse', kind, index).then(() => { refresh(); decay.refresh(); }, () => {});
  }

  function start() {
    const root = document.getElementById('impulse');
    list = el('div', 'impulse-list');
    list.setAttribute('role', 'radiogroup');
    list.setAttribute('aria-label', 'Built-in impulse responses');
    const side = el('div', 'impulse-status');
    const load = el('button', 'tool', 'Load WAV file\u2026');
    load.type = 'button';
    load.id = 'impulse-file';
    load.addEventListener('click', () => {
      bridge.call('chooseImpulseFile').then((path) => { if (path) { refresh(); decay.refresh(); } }, () => {});
    });
    status = el('div', 'impulse-info');
    status.setAttribute('aria-live', 'polite');
    side.append(load, status);
    root.append(list, side);
    meters.onUpdate((state, irChanged) => { if (irChanged) { refresh(); decay.refresh(); } });
    const panel = document.getElementById('impulse-panel');
    new MutationObserver(() => { if (!panel.hidden) refresh(); }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
    setInterval(() => { if (!panel.hidden) refresh(); }, kPollMs);
    decay.onCurve((curve) => {
      const seconds = curve.kind === 'conv' ? curve.irSeconds : null;
      if (seconds !== lastSeconds) { lastSeconds = seconds; if (seconds !== null) refresh(); }
    });
    refresh();
  }

  PVB.impulse = { start, refresh, get info() { return info; } };
})(window.PVB = window.PVB || {});
