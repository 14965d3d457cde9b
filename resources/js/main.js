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
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(window.PVB = window.PVB || {});
