// The stand-in bridge: runs in the page before the page's own scripts. It registers the module's
// own document-creation scripts (recorded by page_answers), answers every call from the recorded
// answers and records the calls, so a test can check what the page asked for. State that the
// page changes (parameter values, impulse selection, presets) is kept here the way the module
// keeps it, and host automation is played through notifyParameterChange, to subscribed parameters only.
'use strict';

function standinSource(answers, scenario) {
  // The function below is serialised into the page; it may use nothing from this file's scope.
  function install(answers, scenario) {
    const calls = [];
    const objects = new Map();
    for (const o of answers.parameterObjects) if (o) objects.set(o.info.id, JSON.parse(JSON.stringify(o)));
    const subscribed = new Set();
    const state = {
      audio: true, meterIndex: 0,
      selection: { kind: 0, builtin: 0, path: '' },
      presets: JSON.parse(JSON.stringify(answers.presetList || [])),
      loaded: null,
      update: JSON.parse(JSON.stringify((answers.updateStatus || {}).available || null)),
      // Fields laid over every recorded meter answer, such as a ducker's reduction.
      meters: scenario.meters || null,
      // Recorded without an open editor; an open one reports itself resizable.
      uiSize: answers.uiSize ? Object.assign(JSON.parse(JSON.stringify(answers.uiSize)), { resizable: true }) : null,
      unanswered: new Set(scenario.unanswered || []),
      // Host changes made just after the first answer of a method is taken, before the page receives it.
      changesAfter: JSON.parse(JSON.stringify(scenario.hostChangesAfter || {})),
    };

    // Notifications and answers sent but not yet taken in by the page; meter polls, which never stop, aside.
    let inFlight = 0;
    function later(fn, counted) {
      if (counted) inFlight++;
      setTimeout(() => { try { fn(); } finally { if (counted) inFlight--; } }, 0);
    }

    function notify(id) {
      if (!subscribed.has(id)) return;
      const o = JSON.parse(JSON.stringify(objects.get(id)));
      later(() => window.notifyParameterChange(o), true);
    }

    function setValue(id, v) {
      const o = objects.get(id);
      if (!o || typeof v !== 'number') return false;
      o.normalized = Math.min(Math.max(v, 0), 1);
      notify(id);
      return true;
    }

    function plain(id, v) {
      const o = objects.get(id);
      if (!o) return 0;
      v = Math.min(Math.max(v, 0), 1);
      const points = answers.plainPoints[String(id)];
      if (points) {
        const x = v * (points.length - 1), i = Math.min(Math.floor(x), points.length - 2), f = x - i;
        return points[i] + (points[i + 1] - points[i]) * f;
      }
      const steps = o.info.stepCount;
      return steps > 0 ? Math.min(steps, Math.floor(v * (steps + 1))) : v;
    }

    function index(id) {
      const o = objects.get(id);
      if (!o) return 0;
      const steps = o.info.stepCount;
      return Math.min(steps, Math.floor(o.normalized * (steps + 1)));
    }

    function decayKey() {
      const on = (id) => objects.has(id) && objects.get(id).normalized >= 0.5;
      if (on(123)) return 'frozen';
      const a = index(100);
      if (a === 7) return state.selection.kind === 1 ? '7builtin' + state.selection.builtin : '7none';
      if (a === 0 && on(300)) return 'plateRoomDesigner';
      return String(a);
    }

    function impulseKey() {
      const s = state.selection;
      return s.kind === 2 ? 'file' : s.kind === 1 ? 'builtin' + s.builtin : 'none';
    }

    const handlers = {
      getParameterObject: (id) => objects.get(id) || null,
      getParameterObjects: (ids) => {
        const found = ids.filter((id) => objects.has(id));
        if (!found.length) return null;
        const out = new Array(Math.max(...found) + 1).fill(null);
        for (const id of found) out[id] = objects.get(id);
        return out;
      },
      subscribeParameter: (id) => (objects.has(id) ? (subscribed.add(id), true) : null),
      setParamNormalized: (id, v) => setValue(id, v),
      normalizedParamToPlain: (id, v) => plain(id, v),
      getParamNormalized: (id) => (objects.has(id) ? objects.get(id).normalized : 0),
      beginEdit: () => true, performEdit: () => true, endEdit: () => true,
      getParameterCount: () => answers.parameterCount,
      getSelectedUnit: () => 0, selectUnit: () => 0, sendMessage: () => true,

      getVbMeters: () => {
        if (!state.audio || !answers.meters) return answers.metersIdle;
        const m = answers.meters[state.meterIndex % answers.meters.length];
        state.meterIndex++;
        return state.meters ? Object.assign({}, m, state.meters) : m;
      },
      getRoomDesign: () => answers.roomDesigns[String(index(301))] || answers.roomDesigns['0'],
      getDecayCurve: () => answers.decayCurves[decayKey()] || answers.decayCurves['0'],
      getImpulseInfo: () => Object.assign({}, answers.impulseInfo[impulseKey()] || answers.impulseInfo.none,
                                          { kind: state.selection.kind, builtin: state.selection.builtin, path: state.selection.path }),
      setImpulse: (kind, idx, path) => {
        if (typeof kind !== 'number' || typeof idx !== 'number') return false;
        kind = Math.trunc(kind); kind = kind >= 3 ? 2 : kind < 0 ? 0 : kind;
        idx = Math.max(0, Math.trunc(idx));
        path = typeof path === 'string' ? path : '';
        if (kind === 2 && !path) return false;
        state.selection = { kind, builtin: idx, path };
        return true;
      },
      chooseImpulseFile: () => {
        const path = scenario.chosenFile || '';
        if (path) state.selection = { kind: 2, builtin: 0, path };
        return path;
      },
      getPluginVersion: () => answers.pluginVersion,
      openExternalUrl: (url) => typeof url === 'string' && /^https?:\/\//.test(url),
      getUiSize: () => state.uiSize,
      setUiScale: (v) => {
        if (v === 'auto') { state.uiSize.mode = 'auto'; return true; }
        if (typeof v !== 'number' || !(v > 0)) return false;
        state.uiSize.mode = 'fixed';
        state.uiSize.scale = Math.min(2, Math.max(0.75, Math.round(v * 100) / 100));
        return true;
      },
      setWindowSize: (w, h) => typeof w === 'number' && typeof h === 'number',
      forwardKeyToHost: () => true,
      getUpdateStatus: () => state.update,
      setUpdateCheckEnabled: (on) => {
        if (typeof on !== 'boolean') return false;
        state.update = JSON.parse(JSON.stringify(on ? answers.updateStatus.available : answers.updateStatus.disabled));
        return true;
      },
      remindUpdateLater: () => { state.update = JSON.parse(JSON.stringify(answers.updateStatus.later)); return true; },
      skipUpdateVersion: (v) => {
        if (typeof v !== 'string') return false;
        state.update = JSON.parse(JSON.stringify(answers.updateStatus.skipped));
        return true;
      },

      listPresetsByCategory: () => state.presets,
      loadPresetByName: (name) => {
        const snapshot = typeof name === 'string' && (answers.presetLoads || {})[name];
        if (!snapshot) return false;
        for (const [id, v] of Object.entries(snapshot.values)) setValue(Number(id), v);
        state.loaded = JSON.parse(JSON.stringify(snapshot));
        return true;
      },
      savePresetByName: (name) => {
        if (typeof name !== 'string' || !name) return false;
        const values = {};
        for (const [id, o] of objects) if (id !== 1 && id !== 123) values[String(id)] = o.normalized;
        state.loaded = { name, values };
        answers.presetLoads[name] = state.loaded;
        const slash = name.lastIndexOf('/');
        const category = slash < 0 ? 'Custom' : name.slice(0, slash), preset = name.slice(slash + 1);
        let c = state.presets.find((x) => x.category === category);
        if (!c) { c = { category, presets: [] }; state.presets.push(c); }
        if (!c.presets.includes(preset)) c.presets.push(preset);
        return true;
      },
      deletePresetByName: (name) => {
        if (typeof name !== 'string') return false;
        const slash = name.lastIndexOf('/');
        const category = slash < 0 ? 'Custom' : name.slice(0, slash), preset = name.slice(slash + 1);
        const c = state.presets.find((x) => x.category === category);
        if (!c || !c.presets.includes(preset)) return false;
        c.presets = c.presets.filter((p) => p !== preset);
        state.presets = state.presets.filter((x) => x.presets.length);
        if (state.loaded && state.loaded.name === name) state.loaded = null;
        return true;
      },
      getLoadedPreset: () => state.loaded,
    };

    if (state.update && typeof scenario.updateNotes === 'string') state.update.notes = scenario.updateNotes;

    window.chrome = window.chrome || {};
    window.chrome.webview = {
      postMessage(text) {
        const m = JSON.parse(text);
        calls.push({ method: m.method, params: m.params, at: performance.now() });
        const handler = handlers[m.method];
        if (!handler || state.unanswered.has(m.method)) return;
        // The module serialises its answer at once: later changes do not reach it.
        const answer = handler(...m.params);
        const result = answer === undefined ? undefined : JSON.parse(JSON.stringify(answer));
        for (const [id, v] of state.changesAfter[m.method] || []) setValue(id, v);
        delete state.changesAfter[m.method];
        later(() => { window._rpc[m.id].resolve(result); delete window._rpc[m.id]; }, m.method !== 'getVbMeters');
      },
    };

    window.__standin = {
      calls, state, objects,
      callsOf: (method) => calls.filter((c) => c.method === method),
      clearCalls: () => { calls.length = 0; },
      // Host automation or a preset loaded by the host: the value changes and the page is told.
      automate: (id, v) => setValue(id, v),
      normalized: (id) => objects.get(id).normalized,
      // Resolves once the page has taken in everything sent to it and drawn two frames since; rejects
      // when that has not happened within the limit.
      settled: (limitMs = 10000) => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${inFlight} answers or changes not taken in, or no frame drawn, after ${limitMs} ms`)), limitMs);
        const check = () => {
          if (inFlight) { setTimeout(check, 5); return; }
          requestAnimationFrame(() => requestAnimationFrame(() => {
            if (inFlight) { check(); return; }
            clearTimeout(timer);
            resolve(true);
          }));
        };
        check();
      }),
    };
  }

  return `(${install.toString()})(${JSON.stringify(answers)}, ${JSON.stringify(scenario || {})});\n` +
    answers.initScripts.join(';\n');
}

module.exports = { standinSource };
