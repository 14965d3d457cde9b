// Knobs, sliders, switches and menus over the parameter model. Drags are one gesture each,
// Shift gives fine adjustment, a double-click restores the default, the value text takes typing.
(function (PVB) {
  'use strict';
  const model = PVB.params;
  const svgNs = 'http://www.w3.org/2000/svg';

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function svg(tag, attrs) {
    const e = document.createElementNS(svgNs, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  // Pixels of drag for the full range, and the fine factor with Shift.
  const kDragSpan = 220;
  const kFine = 0.1;

  function attachDrag(target, p, axis, onStart) {
    let start = null;
    target.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      target.focus();
      target.setPointerCapture(e.pointerId);
      start = { pos: axis === 'x' ? e.clientX : -e.clientY, value: p.normalized, fine: e.shiftKey };
      if (onStart) onStart(e, start);
    });
    target.addEventListener('pointermove', (e) => {
      if (!start) return;
      const pos = axis === 'x' ? e.clientX : -e.clientY;
      if (!start.begun) {
        // The gesture starts with the first movement, so a plain click sends nothing.
        start.begun = true;
        model.begin(p.id);
        target.closest('.ctl').classList.add('dragging');
      }
      if (e.shiftKey !== start.fine) Object.assign(start, { pos, value: p.normalized, fine: e.shiftKey });
      const span = start.span || kDragSpan;
      const delta = (pos - start.pos) / span * (start.fine ? kFine : 1);
      model.perform(p.id, start.value + delta);
    });
    const finish = (e) => {
      if (!start) return;
      const begun = start.begun;
      start = null;
      if (target.hasPointerCapture(e.pointerId)) target.releasePointerCapture(e.pointerId);
      if (!begun) return;
      model.end(p.id);
      target.closest('.ctl').classList.remove('dragging');
    };
    target.addEventListener('pointerup', finish);
    target.addEventListener('pointercancel', finish);
    target.addEventListener('dblclick', (e) => { e.preventDefault(); model.edit(p.id, p.defaultNormalized); });
    target.addEventListener('wheel', (e) => {
      e.preventDefault();
      const step = (e.shiftKey ? 0.002 : 0.02) * (e.deltaY < 0 ? 1 : -1);
      model.edit(p.id, p.normalized + step);
    }, { passive: false });
  }

  function stepFor(p, fine) {
    if (p.kind !== 'range') return 1 / Math.max(p.stepCount, 1);
    return fine ? 0.001 : 0.01;
  }

  function attachKeys(target, p, openEntry) {
    target.addEventListener('keydown', (e) => {
      let next = null;
      const step = stepFor(p, e.shiftKey);
      switch (e.key) {
        case 'ArrowUp': case 'ArrowRight': next = p.normalized + step; break;
        case 'ArrowDown': case 'ArrowLeft': next = p.normalized - step; break;
        case 'PageUp': next = p.normalized + 0.1; break;
        case 'PageDown': next = p.normalized - 0.1; break;
        case 'Home': next = 0; break;
        case 'End': next = 1; break;
        case 'Delete': case 'Backspace': next = p.defaultNormalized; break;
        case 'Enter': e.preventDefault(); openEntry(); return;
        default: return;
      }
      e.preventDefault();
      model.edit(p.id, next);
    });
  }

  function valueText(p, ctl) {
    const button = el('button', 'value');
    button.type = 'button';
    button.tabIndex = -1;
    button.title = 'Click to type a value';
    function open() {
      const input = el('input', 'value-entry');
      input.type = 'text';
      input.value = model.format(p);
      input.setAttribute('aria-label', p.title + ' value');
      button.replaceWith(input);
      input.focus();
      input.select();
      let done = false;
      const close = async (commit) => {
        if (done) return;
        done = true;
        if (commit) {
          const normalized = await model.parseEntry(p, input.value);
          if (normalized !== null) model.edit(p.id, normalized);
        }
        input.replaceWith(button);
        const focusable = ctl.querySelector('[tabindex="0"], select, .switch');
        if (commit !== null && focusable) focusable.focus();
      };
      input.addEventListener('keydown', (e) => {
        e.stopPropagation();
        if (e.key === 'Enter') close(true);
        else if (e.key === 'Escape') close(false);
      });
      input.addEventListener('blur', () => close(null));
    }
    button.addEventListener('click', open);
    return { button, open };
  }

  function ariaValue(target, p) {
    target.setAttribute('aria-valuenow', String(Math.round(p.normalized * 1000) / 10));
    target.setAttribute('aria-valuetext', model.format(p));
  }

  const a0 = Math.PI * 0.75, a1 = Math.PI * 2.25;  // knob sweep, 270 degrees
  function arc(v) {
    const a = a0 + (a1 - a0) * v;
    const r = 40;
    const x0 = 50 + r * Math.cos(a0), y0 = 50 + r * Math.sin(a0);
    const x1 = 50 + r * Math.cos(a), y1 = 50 + r * Math.sin(a);
    return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${r} ${r} 0 ${a - a0 > Math.PI ? 1 : 0} 1 ${x1.toFixed(2)} ${y1.toFixed(2)}`;
  }

  function knob(p, options = {}) {
    const ctl = el('div', 'ctl knob');
    ctl.dataset.param = p.id;
    const label = el('div', 'label', options.label || p.title);
    const dial = svg('svg', { class: 'dial', viewBox: '0 0 100 100', role: 'slider', tabindex: '0',
                              'aria-label': p.title, 'aria-valuemin': '0', 'aria-valuemax': '100' });
    const track = svg('path', { class: 'track', d: arc(1) });
    const fill = svg('path', { class: 'fill' });
    const cap = svg('circle', { class: 'cap', cx: 50, cy: 50, r: 27 });
    const pointer = svg('line', { class: 'pointer', x1: 50, y1: 50, x2: 50, y2: 28 });
    dial.append(track, fill, cap, pointer);
    const value = valueText(p, ctl);
    ctl.append(label, dial, value.button);
    attachDrag(dial, p, 'y');
    attachKeys(dial, p, value.open);
    function show() {
      const v = Math.min(Math.max(p.normalized, 0), 1);
      fill.setAttribute('d', v > 0.001 ? arc(v) : '');
      const a = a0 + (a1 - a0) * v;
      pointer.setAttribute('x2', (50 + 22 * Math.cos(a)).toFixed(2));
      pointer.setAttribute('y2', (50 + 22 * Math.sin(a)).toFixed(2));
      value.button.textContent = model.format(p);
      ariaValue(dial, p);
    }
    model.on(p.id, show);
    show();
    return ctl;
  }

  function slider(p, options = {}) {
    const ctl = el('div', 'ctl slider compact');
    ctl.dataset.param = p.id;
    const label = el('div', 'label', options.label || p.title);
    const value = valueText(p, ctl);
    const bar = el('div', 'bar');
    bar.setAttribute('role', 'slider');
    bar.tabIndex = 0;
    bar.setAttribute('aria-label', p.title);
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    const fill = el('div', 'fill');
    bar.append(fill);
    ctl.append(label, value.button, bar);
    // A slider drag spans its own width, so the value follows the pointer.
    attachDrag(bar, p, 'x', (e, start) => { start.span = Math.max(bar.clientWidth, 40); });
    attachKeys(bar, p, value.open);
    function show() {
      fill.style.width = (Math.min(Math.max(p.normalized, 0), 1) * 100).toFixed(2) + '%';
      value.button.textContent = model.format(p);
      ariaValue(bar, p);
    }
    model.on(p.id, show);
    show();
    return ctl;
  }

  function toggle(p, options = {}) {
    const ctl = el('div', 'ctl toggle' + (options.compact ? ' compact' : ''));
    ctl.dataset.param = p.id;
    const button = el('button', 'switch');
    button.type = 'button';
    button.setAttribute('role', 'switch');
    button.setAttribute('aria-label', p.title);
    if (options.showLabel !== false) ctl.append(el('div', 'label', options.label || p.title));
    ctl.append(button);
    button.addEventListener('click', () => model.edit(p.id, model.indexOf(p, p.normalized) ? 0 : 1));
    function show() {
      const on = !!model.indexOf(p, p.normalized);
      button.setAttribute('aria-checked', String(on));
      button.textContent = options.text || (on ? 'On' : 'Off');
    }
    model.on(p.id, show);
    show();
    return ctl;
  }

  function menu(p, options = {}) {
    const ctl = el('div', 'ctl menu' + (options.compact ? ' compact' : ''));
    ctl.dataset.param = p.id;
    const select = el('select');
    select.setAttribute('aria-label', p.title);
    p.items.forEach((text, i) => { const o = el('option', '', text); o.value = String(i); select.append(o); });
    ctl.append(el('div', 'label', options.label || p.title), select);
    select.addEventListener('change', () => model.edit(p.id, model.normalizedOfIndex(p, Number(select.value))));
    function show() { select.value = String(model.indexOf(p, p.normalized)); }
    model.on(p.id, show);
    show();
    return ctl;
  }

  // The control a parameter gets by its kind.
  function control(p, options = {}) {
    if (p.kind === 'toggle') return toggle(p, options);
    if (p.kind === 'list') return menu(p, options);
    return options.compact ? slider(p, options) : knob(p, options);
  }

  PVB.controls = { el, knob, slider, toggle, menu, control };
})(window.PVB = window.PVB || {});
