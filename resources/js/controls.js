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

  // The value as a musician reads it: kilohertz above 1 kHz with three figures, semitones for pitch.
  const unitSuffix = { shimmerPitch: ' st' };
  function display(p, normalized = p.normalized) {
    if (p.kind === 'range' && p.units === 'Hz' && typeof p.plain === 'number' && normalized === p.normalized && p.plain >= 999.5) {
      const k = p.plain / 1000;
      return (k >= 9.995 ? k.toFixed(1) : k.toFixed(2)) + ' kHz';
    }
    const text = model.format(p, normalized);
    const suffix = unitSuffix[(model.row(p.id) || {}).key];
    return p.kind === 'list' && suffix ? text.replace(/^-/, '\u2212') + suffix : text;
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
        const focusable = ctl.querySelector('[tabindex="0"], .menu-button, .switch');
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
    target.setAttribute('aria-valuetext', display(p));
  }

  // A shortened label keeps the whole name as its tooltip.
  function labelFor(p, options) {
    const label = el('div', 'label', options.label || p.title);
    label.title = p.title;
    return label;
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
    const label = labelFor(p, options);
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
      value.button.textContent = display(p);
      ariaValue(dial, p);
    }
    model.on(p.id, show);
    show();
    return ctl;
  }

  function slider(p, options = {}) {
    const ctl = el('div', 'ctl slider compact');
    ctl.dataset.param = p.id;
    const label = labelFor(p, options);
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
      value.button.textContent = display(p);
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
    if (options.showLabel !== false) ctl.append(labelFor(p, options));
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

  // A menu drawn by the page: a button that shows the chosen entry and opens a list of the entries.
  // Enter, Alt+Down or the arrows open it; in the list the arrows, Home and End move, Enter or Space
  // chooses, Escape and Tab close it.
  let openList = null;
  function closeMenu(refocus) {
    if (!openList) return;
    const { list, button } = openList;
    openList = null;
    list.remove();
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  }
  document.addEventListener('pointerdown', (e) => {
    if (openList && !openList.list.contains(e.target) && !openList.button.contains(e.target)) closeMenu(false);
  });
  window.addEventListener('resize', () => closeMenu(false));

  function menuButton(button, entries, chosen, choose) {
    button.setAttribute('aria-haspopup', 'listbox');
    button.setAttribute('aria-expanded', 'false');
    function open() {
      if (openList) { const same = openList.button === button; closeMenu(false); if (same) return; }
      const list = el('ul', 'menu menu-list');
      list.setAttribute('role', 'listbox');
      list.setAttribute('aria-label', button.getAttribute('aria-label') || '');
      list.tabIndex = -1;
      const items = entries().map((text, i) => {
        const li = el('li', '', text);
        li.id = 'menu-option-' + i;
        li.setAttribute('role', 'option');
        li.dataset.index = String(i);
        li.setAttribute('aria-selected', String(i === chosen()));
        li.addEventListener('click', () => { closeMenu(true); choose(i); });
        li.addEventListener('pointermove', () => activate(i));
        list.append(li);
        return li;
      });
      let active = -1;
      function activate(i) {
        if (!items.length) return;
        active = Math.min(Math.max(i, 0), items.length - 1);
        items.forEach((li, k) => li.classList.toggle('active', k === active));
        list.setAttribute('aria-activedescendant', items[active].id);
        items[active].scrollIntoView({ block: 'nearest' });
      }
      list.addEventListener('keydown', (e) => {
        const moves = { ArrowDown: active + 1, ArrowUp: active - 1, Home: 0, End: items.length - 1, PageDown: active + 5, PageUp: active - 5 };
        if (e.key in moves) { e.preventDefault(); activate(moves[e.key]); return; }
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); const i = active; closeMenu(true); if (i >= 0) choose(i); return; }
        if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeMenu(true); return; }
        if (e.key === 'Tab') { e.preventDefault(); closeMenu(true); }
      });
      document.getElementById('popups').append(list);
      const r = button.getBoundingClientRect();
      list.style.minWidth = r.width + 'px';
      const h = list.offsetHeight, w = list.offsetWidth;
      const below = window.innerHeight - r.bottom - 4;
      list.style.top = (h <= below || r.top < h ? Math.min(r.bottom + 2, window.innerHeight - h - 2) : r.top - h - 2) + 'px';
      list.style.left = Math.max(2, Math.min(r.left, window.innerWidth - w - 2)) + 'px';
      button.setAttribute('aria-expanded', 'true');
      openList = { list, button };
      activate(chosen());
      list.focus();
    }
    button.addEventListener('click', open);
    button.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === 'ArrowDown' || e.key === 'ArrowUp') { e.preventDefault(); open(); }
    });
  }

  function menu(p, options = {}) {
    const ctl = el('div', 'ctl menu' + (options.compact ? ' compact' : ''));
    ctl.dataset.param = p.id;
    const button = el('button', 'menu-button');
    button.type = 'button';
    button.setAttribute('aria-label', p.title);
    const text = el('span', 'menu-text');
    button.append(text);
    ctl.append(labelFor(p, options), button);
    const index = () => model.indexOf(p, p.normalized);
    menuButton(button, () => p.items.map((_, i) => display(p, model.normalizedOfIndex(p, i))), index,
               (i) => model.edit(p.id, model.normalizedOfIndex(p, i)));
    function show() { text.textContent = display(p); button.dataset.index = String(index()); }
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

  PVB.controls = { el, knob, slider, toggle, menu, control, menuButton, display };
})(window.PVB = window.PVB || {});
