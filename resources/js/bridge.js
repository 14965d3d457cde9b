// The module defines every page function as a global that returns a promise; a call the module
// cannot answer stays pending, so polls wait at most a while before they try again.
(function (PVB) {
  'use strict';

  function has(name) { return typeof window[name] === 'function'; }

  function call(name, ...args) {
    if (!has(name)) return Promise.reject(new Error('page function ' + name + ' is not bound'));
    return window[name](...args);
  }

  // Resolves with the answer, or with undefined when none came within ms.
  function callWithin(ms, name, ...args) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(undefined), ms);
      call(name, ...args).then((v) => { clearTimeout(timer); resolve(v); },
                               () => { clearTimeout(timer); resolve(undefined); });
    });
  }

  // A refresh that keeps one request in flight: asked again meanwhile, it requests once more
  // after the answer. request() returns the promise; onAnswer gets what it resolved with.
  function oneAtATime(request, onAnswer) {
    let inFlight = false, again = false;
    return function refresh() {
      if (inFlight) { again = true; return; }
      inFlight = true;
      request().then((v) => {
        inFlight = false;
        onAnswer(v);
        if (again) { again = false; refresh(); }
      });
    };
  }

  const parameterListeners = [];
  window.notifyParameterChange = function (parameter) {
    for (const listener of parameterListeners) listener(parameter);
  };

  PVB.bridge = {
    has, call, callWithin, oneAtATime,
    onParameterChange(listener) { parameterListeners.push(listener); },
  };
})(window.PVB = window.PVB || {});
