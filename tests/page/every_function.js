// Evaluated in the real editor's page: calls every page function once with harmless arguments and
// reports, per function, whether the module answered and what. Keys go nowhere (virtual key 0),
// links are refused (not http), the preset saved here is deleted again.
(async () => {
  const calls = [
    ['getParameterObject', 101], ['getParameterObjects', [101]], ['subscribeParameter', 101],
    ['setParamNormalized', 101, 1], ['normalizedParamToPlain', 101, 0.5], ['getParamNormalized', 101],
    ['beginEdit', 101], ['performEdit', 101, 1], ['endEdit', 101], ['getParameterCount'], ['getSelectedUnit'],
    ['selectUnit', 0], ['sendMessage', 'PellionVB.PageCheck', {}],
    ['getVbMeters'], ['getRoomDesign'], ['getImpulseInfo'], ['setImpulse', 1, 2], ['chooseImpulseFile'],
    ['getDecayCurve', 64], ['getPluginVersion'], ['openExternalUrl', 'ftp://invalid'],
    ['getUiSize'], ['setUiScale', 1], ['setWindowSize', 1240, 660], ['forwardKeyToHost', true, 0, false, false, false, false],
    ['getUpdateStatus'], ['setUpdateCheckEnabled', false], ['remindUpdateLater'], ['skipUpdateVersion', '9.9.9'],
    ['listPresetsByCategory'], ['loadPresetByName', 'Drums/Snare Plate 1.8 s'], ['savePresetByName', 'PageCheck/Saved'],
    ['deletePresetByName', 'PageCheck/Saved'], ['getLoadedPreset'],
  ];
  const wait = (ms) => new Promise((resolve) => setTimeout(() => resolve({ timeout: true }), ms));
  const results = {};
  for (const [name, ...args] of calls) {
    if (typeof window[name] !== 'function') { results[name] = { bound: false }; continue; }
    const value = await Promise.race([window[name](...args).then((v) => ({ value: v })), wait(5000)]);
    results[name] = value.timeout ? { bound: true, answered: false } : { bound: true, answered: true, value: value.value };
  }
  const app = document.getElementById('app');
  return {
    ready: app.dataset.ready === 'true', error: app.dataset.error || '', firstDrawMs: Number(app.dataset.firstDrawMs),
    controls: document.querySelectorAll('.ctl').length,
    unanswered: calls.map(([n]) => n).filter((n) => !(results[n].bound && results[n].answered)),
    results,
  };
})()
