// Start-up: parameters first (every control needs them), then the views and the pollers.
(function (PVB) {
  'use strict';

  async function start() {
    const app = document.getElementById('app');
    try {
      await PVB.params.load();
    } catch (e) {
      app.dataset.error = String(e && e.message || e);
      const note = document.createElement('div');
      note.className = 'load-error';
      note.setAttribute('role', 'alert');
      note.textContent = 'The plug-in did not describe its parameters; the controls cannot be shown.';
      document.getElementById('sections').append(note);
    }
    PVB.layout.build();
    PVB.keys.start();
    PVB.meters.start();
    PVB.decay.start();
    PVB.room.start();
    PVB.impulse.start();
    PVB.presets.start();
    PVB.update.start();
    await PVB.size.start();
    app.removeAttribute('aria-busy');
    app.dataset.ready = 'true';
    // The first frame with every view drawn from the module's answers, for load-time measurements.
    const drawn = () => PVB.decay.curve && PVB.room.design && PVB.meters.state.answers > 0;
    const mark = () => {
      if (!drawn()) { setTimeout(mark, 10); return; }
      requestAnimationFrame(() => { app.dataset.firstDrawMs = String(Math.round(performance.now())); });
    };
    mark();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(window.PVB = window.PVB || {});
