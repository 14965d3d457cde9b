// The parameter model: descriptions come from the module, values follow its notifications, and
// every edit goes to the host as one begin/perform/end gesture.
(function (PVB) {
  'use strict';
  const bridge = PVB.bridge;

  const kIsList = 1 << 3;
  const kIsHidden = 1 << 4;
  // Ids probed when the page starts: every id the module may use lies below this.
  const kProbeIds = 1024;

  // The module's parameter table as the build wrote it (js/parameters.js): keys, entry texts, uses.
  const table = new Map((PVB.parameterTable || []).map((row) => [row.id, row]));

  function unitsText(codes) {
    let s = '';
    for (const c of codes || []) { if (!c) break; s += String.fromCharCode(c); }
    return s;
  }

  function describe(obj) {
    const info = obj.info;
    const p = {
      id: info.id,
      title: info.title,
      units: unitsText(info.units),
      flags: info.flags,
      stepCount: info.stepCount,
      defaultNormalized: info.defaultNormalizedValue,
      normalized: obj.normalized,
      precision: obj.precision,
      isRange: !!obj.isRangeParameter,
      min: obj.min,
      max: obj.max,
      plain: null,
    };
    if (p.isRange) p.kind = 'range';
    else if (p.stepCount === 1 && !(p.flags & kIsList)) p.kind = 'toggle';
    else if (p.stepCount > 0) p.kind = 'list';
    else p.kind = 'range';
    if (p.kind === 'list') {
      const n = p.stepCount + 1;
      const row = table.get(p.id);
      const labels = row && row.items;
      p.items = labels && labels.length === n ? labels : Array.from({ length: n }, (_, i) => String(i + 1));
    }
    return p;
  }

  const params = new Map();
  const listeners = new Map();  // id -> [fn(param)]
  const anyListeners = [];
  const dragging = new Set();

  function emit(p) {
    for (const fn of listeners.get(p.id) || []) fn(p);
    for (const fn of anyListeners) fn(p);
  }

  function indexOf(p, normalized) {
    if (p.kind === 'toggle') return normalized >= 0.5 ? 1 : 0;
    const n = p.stepCount + 1;
    return Math.min(Math.floor(Math.min(Math.max(normalized, 0), 1) * n), n - 1);
  }

  function normalizedOfIndex(p, index) { return p.stepCount > 0 ? index / p.stepCount : 0; }

  function trimNumber(value, precision) {
    const s = value.toFixed(precision);
    return s === '-0' || /^-0\.0*$/.test(s) ? s.slice(1) : s;
  }

  function format(p, normalized = p.normalized, plain = p.plain) {
    if (p.kind === 'toggle') return indexOf(p, normalized) ? 'On' : 'Off';
    if (p.kind === 'list') return p.items[indexOf(p, normalized)];
    if (plain === null || plain === undefined) return '';
    const text = trimNumber(plain, p.precision);
    if (!p.units) return text;
    return p.units === '%' || p.units === 'x' ? text + p.units : text + ' ' + p.units;
  }

  // Plain values come from the module's own mapping, so the page needs no copy of it.
  const plainSerial = new Map();
  function refreshPlain(p) {
    if (p.kind !== 'range') return Promise.resolve();
    const serial = (plainSerial.get(p.id) || 0) + 1;
    plainSerial.set(p.id, serial);
    const normalized = p.normalized;
    return bridge.call('normalizedParamToPlain', p.id, normalized).then((plain) => {
      if (plainSerial.get(p.id) !== serial || typeof plain !== 'number') return;
      p.plain = plain;
      emit(p);
    }, () => {});
  }

  function accept(obj) {
    const p = params.get(obj && obj.info && obj.info.id);
    if (!p || dragging.has(p.id)) return;
    if (p.normalized === obj.normalized && p.plain !== null) return;
    p.normalized = obj.normalized;
    emit(p);
    refreshPlain(p);
  }
  bridge.onParameterChange(accept);

  async function load() {
    const ids = Array.from({ length: kProbeIds }, (_, i) => i);
    const objects = await bridge.call('getParameterObjects', ids);
    if (!Array.isArray(objects)) throw new Error('the module reports no parameters');
    for (const obj of objects) {
      if (!obj || !obj.info || (obj.info.flags & kIsHidden)) continue;
      params.set(obj.info.id, describe(obj));
    }
    await Promise.all([...params.values()].map((p) => bridge.call('subscribeParameter', p.id).catch(() => {})));
    // A host change between the first read and the subscriptions sent no notification: read once more.
    const again = await bridge.callWithin(5000, 'getParameterObjects', [...params.keys()]);
    for (const obj of Array.isArray(again) ? again : []) {
      const p = obj && obj.info && params.get(obj.info.id);
      if (p && typeof obj.normalized === 'number') p.normalized = obj.normalized;
    }
    await Promise.all([...params.values()].map(refreshPlain));
    return params;
  }

  function setLocal(p, normalized) {
    p.normalized = normalized;
    emit(p);
    refreshPlain(p);
  }

  function clamp01(x) { return Math.min(Math.max(x, 0), 1); }

  // One gesture: begin, any number of performs, end.
  function begin(id) {
    const p = params.get(id);
    if (!p || dragging.has(id)) return;
    dragging.add(id);
    bridge.call('beginEdit', id).catch(() => {});
  }

  function perform(id, normalized) {
    const p = params.get(id);
    if (!p) return;
    normalized = clamp01(normalized);
    if (p.kind !== 'range') normalized = normalizedOfIndex(p, indexOf(p, normalized));
    if (normalized === p.normalized) return;
    bridge.call('setParamNormalized', id, normalized).catch(() => {});
    bridge.call('performEdit', id, normalized).catch(() => {});
    setLocal(p, normalized);
  }

  function end(id) {
    if (!dragging.delete(id)) return;
    bridge.call('endEdit', id).catch(() => {});
  }

  function edit(id, normalized) {
    begin(id);
    perform(id, normalized);
    end(id);
  }

  // Typed values are turned into normalized ones through the module's mapping: every mapping is
  // monotonic, so a bisection over normalizedParamToPlain finds the value.
  async function normalizedForPlain(p, target) {
    const [lo, hi] = await Promise.all([bridge.call('normalizedParamToPlain', p.id, 0),
                                        bridge.call('normalizedParamToPlain', p.id, 1)]);
    const rising = hi >= lo;
    if (rising ? target <= lo : target >= lo) return 0;
    if (rising ? target >= hi : target <= hi) return 1;
    let a = 0, b = 1;
    for (let i = 0; i < 32; ++i) {
      const m = (a + b) / 2;
      const v = await bridge.call('normalizedParamToPlain', p.id, m);
      if ((v < target) === rising) a = m; else b = m;
    }
    return (a + b) / 2;
  }

  function parseEntry(p, text) {
    const t = text.trim();
    if (p.kind === 'toggle') {
      if (/^(on|1|yes|true)$/i.test(t)) return Promise.resolve(1);
      if (/^(off|0|no|false)$/i.test(t)) return Promise.resolve(0);
      return Promise.resolve(null);
    }
    if (p.kind === 'list') {
      const i = p.items.findIndex((s) => s.toLowerCase() === t.toLowerCase());
      return Promise.resolve(i < 0 ? null : normalizedOfIndex(p, i));
    }
    const m = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i.exec(t.replace(',', '.'));
    if (!m) return Promise.resolve(null);
    let value = parseFloat(m[0]);
    const rest = t.slice(m[0].length).trim().toLowerCase();
    if (p.units === 's' && rest === 'ms') value /= 1000;
    else if (p.units === 'ms' && rest === 's') value *= 1000;
    else if (p.units === 'Hz' && (rest === 'k' || rest === 'khz')) value *= 1000;
    return normalizedForPlain(p, value);
  }

  PVB.params = {
    load, format, indexOf, normalizedOfIndex, parseEntry, begin, perform, end, edit,
    get: (id) => params.get(id),
    row: (id) => table.get(id),
    rows: () => [...table.values()],
    all: () => [...params.values()],
    on(id, fn) { if (!listeners.has(id)) listeners.set(id, []); listeners.get(id).push(fn); },
    onAny(fn) { anyListeners.push(fn); },
    isDragging: (id) => dragging.has(id),
    plainNow(id) { const p = params.get(id); return p ? p.plain : null; },
  };
})(window.PVB = window.PVB || {});
