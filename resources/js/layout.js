// Where each parameter sits in the editor and which algorithms use it. Parameters the layout
// does not name still get a control, in a section of their own.
(function (PVB) {
  'use strict';
  const model = PVB.params;
  const { el, control } = PVB.controls;

  // Ids by the module's own keys, and the algorithms by name, from the parameter table.
  const ids = Object.fromEntries(model.rows().map((row) => [row.key, row.id]));
  const algorithmRow = model.row(ids.algorithm);
  const algorithmIndex = Object.fromEntries(((algorithmRow && algorithmRow.items) || [])
    .map((name, i) => [name.toLowerCase(), i]));
  const usesOf = (row) => (Array.isArray(row.uses) ? row.uses.filter((u) => u && Array.isArray(u.algorithms)) : null);
  // The switches that some rows' uses depend on.
  const switchKeys = [...new Set(model.rows().flatMap((row) => (usesOf(row) || []).map((u) => u.switch)))]
    .filter(Boolean);

  // Columns of each section, top to bottom.
  const sections = [
    { name: 'Reverb', columns: [[101, 102], [105, 106], [107, [103, 104]]] },
    { name: 'Tone', columns: [[108, 109], [110, 111], [116, 117]] },
    { name: 'Levels', columns: [[114, 115], [112, 113], [118, 124]] },
    { name: 'Ducking', columns: [[119, 120], [121, 122]] },
    { name: 'Character', columns: [[500, 516], [517], [532, 533]] },
  ];
  const roomRows = [[300, 301], [302, 303], [304], [305, 306], [307, 308], [309, 310], [311]];
  const headerIds = [100, 123, 1];

  // Whether the table's uses of the parameter hold; a parameter the table lacks, or whose row names no
  // uses, is always in use.
  function usedBy(id, algorithm, roomDesigner, sync) {
    const row = model.row(id);
    const uses = row && usesOf(row);
    if (!uses) return true;
    const given = { roomDesigner, predelaySync: sync };
    const on = (key) => {
      if (key in given) return !!given[key];
      const p = model.get(ids[key]);
      return !!p && model.indexOf(p, p.normalized) === 1;
    };
    return uses.some((u) => u.algorithms.includes(algorithm) && (!u.switch || on(u.switch) === u.on));
  }

  function current() {
    const get = (id) => { const p = model.get(id); return p ? model.indexOf(p, p.normalized) : 0; };
    return { algorithm: get(ids.algorithm), roomDesigner: !!get(ids.roomDesigner), sync: !!get(ids.predelaySync) };
  }

  const placed = new Set();
  function place(id, options) {
    const p = model.get(id);
    if (!p) return null;
    placed.add(id);
    return control(p, options);
  }

  function buildAlgorithm(container) {
    const p = model.get(ids.algorithm);
    if (!p) return;
    placed.add(p.id);
    const buttons = p.items.map((name, i) => {
      const b = el('button', '', name);
      b.type = 'button';
      b.setAttribute('role', 'radio');
      b.dataset.index = String(i);
      b.addEventListener('click', () => model.edit(p.id, model.normalizedOfIndex(p, i)));
      b.addEventListener('keydown', (e) => {
        const d = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
        if (!d) return;
        e.preventDefault();
        const next = (i + d + p.items.length) % p.items.length;
        model.edit(p.id, model.normalizedOfIndex(p, next));
        buttons[next].focus();
      });
      container.append(b);
      return b;
    });
    const show = () => {
      const index = model.indexOf(p, p.normalized);
      buttons.forEach((b, i) => {
        b.setAttribute('aria-checked', String(i === index));
        b.tabIndex = i === index ? 0 : -1;
      });
    };
    model.on(p.id, show);
    show();
  }

  function build() {
    buildAlgorithm(document.getElementById('algorithm'));
    const switches = document.getElementById('global-switches');
    for (const id of [ids.freeze, ids.bypass]) {
      const p = model.get(id);
      if (!p) continue;
      const c = place(id, { showLabel: false, text: p.title });
      switches.append(c);
    }

    const sectionsEl = document.getElementById('sections');
    const sectionEls = [];
    for (const s of sections) {
      const section = el('section', 'panel section');
      section.setAttribute('aria-label', s.name);
      section.append(el('h2', 'panel-title', s.name));
      const controls = el('div', 'controls');
      controls.style.gridTemplateColumns = `repeat(${s.columns.length}, minmax(0, 1fr))`;
      for (const column of s.columns) {
        const col = el('div', 'column');
        for (const entry of column) {
          if (Array.isArray(entry)) {
            const pair = el('div', 'pair');
            for (const id of entry) { const c = place(id, { compact: true, label: shortLabel(id) }); if (c) pair.append(c); }
            col.append(pair);
          } else {
            const c = place(entry, { label: shortLabel(entry) });
            if (c) col.append(c);
          }
        }
        controls.append(col);
      }
      section.append(controls);
      sectionsEl.append(section);
      sectionEls.push({ section, ids: s.columns.flat(2) });
    }

    const room = document.getElementById('room-controls');
    for (const row of roomRows) {
      const r = el('div', 'row');
      for (const id of row) { const c = place(id, { compact: true, label: shortLabel(id) }); if (c) r.append(c); }
      room.append(r);
    }

    const rest = model.all().filter((p) => !placed.has(p.id) && !headerIds.includes(p.id));
    if (rest.length) {
      const section = el('section', 'panel section');
      section.append(el('h2', 'panel-title', 'More'));
      const controls = el('div', 'controls');
      for (const p of rest) controls.append(control(p));
      section.append(controls);
      sectionsEl.append(section);
    }

    const refresh = () => {
      const c = current();
      for (const node of document.querySelectorAll('.ctl[data-param]')) {
        node.classList.toggle('unused', !usedBy(Number(node.dataset.param), c.algorithm, c.roomDesigner, c.sync));
      }
      for (const s of sectionEls) {
        const present = s.ids.filter((id) => model.get(id));
        s.section.classList.toggle('unused', present.length > 0 &&
          present.every((id) => !usedBy(id, c.algorithm, c.roomDesigner, c.sync)));
      }
      const conv = c.algorithm === algorithmIndex.convolution;
      document.getElementById('room-panel').hidden = conv;
      document.getElementById('impulse-panel').hidden = !conv;
    };
    for (const id of [ids.algorithm, ...switchKeys.map((key) => ids[key])]) model.on(id, refresh);
    refresh();
  }

  function shortLabel(id) {
    const names = { 103: 'Sync', 104: 'Note', 517: 'Pitch', 300: 'Designer', 301: 'Shape', 302: 'Width', 303: 'Depth', 304: 'Height',
                    305: 'Source X', 306: 'Source Y', 307: 'Listener X', 308: 'Listener Y',
                    309: 'Walls', 310: 'Floor', 311: 'Ceiling' };
    return names[id];
  }

  PVB.layout = { build, ids, current, usedBy, algorithmIndex };
})(window.PVB = window.PVB || {});
