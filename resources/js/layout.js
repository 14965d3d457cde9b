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

  // Columns of each section, top to bottom; the page order (and so the Tab order) is column by
  // column. A section marked `onlyUsed` shows just the controls the algorithm uses.
  const sections = [
    { name: 'Reverb', columns: [[ids.mix, ids.decay], [ids.predelay, [ids.predelaySync, ids.predelayNote]],
                                [ids.size, ids.diffusion], [ids.modDepth, ids.modRate]] },
    { name: 'Tone', columns: [[ids.lowMult, ids.lowFreq], [ids.highMult, ids.highFreq], [ids.lowCut, ids.highCut]] },
    { name: 'Levels', columns: [[ids.earlyLevel, ids.lateLevel], [ids.width, ids.output]] },
    { name: 'Ducking', columns: [[ids.duckAmount, ids.duckThreshold], [ids.duckRelease, ids.duckSource]] },
    { name: 'Character', columns: [[ids.springDrip], [ids.shimmer, ids.shimmerPitch], [ids.gateTime, ids.gateShape]],
      onlyUsed: true,
      titles: { [algorithmIndex.spring]: 'Spring', [algorithmIndex.shimmer]: 'Shimmer', [algorithmIndex.gated]: 'Gate' } },
  ];
  const roomRows = [[ids.roomDesigner, ids.roomShape], [ids.roomWidth, ids.roomDepth], [ids.roomHeight, ids.ceilingMaterial],
                    [ids.wallMaterial, ids.floorMaterial], [ids.sourceX, ids.sourceY], [ids.listenerX, ids.listenerY]];
  // Early Level at its minimum silences the Room Designer's reflections.
  const kSilentEarlyDb = -59.95;
  const headerIds = [ids.algorithm, ids.freeze, ids.bypass];

  // Whether any of the table's uses of the parameter holds; a parameter the table lacks, or whose row has
  // no list of uses, is always in use (an empty list, as in the module, never is).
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
      const title = el('h2', 'panel-title', s.name);
      section.append(title);
      const controls = el('div', 'controls');
      controls.style.gridTemplateColumns = `repeat(${s.columns.length}, minmax(0, 1fr))`;
      section.style.flexGrow = String(s.columns.length);
      for (const column of s.columns) {
        const col = el('div', 'column');
        for (const entry of column) {
          if (Array.isArray(entry)) {
            const pair = el('div', 'pair');
            for (const id of entry) {
              // A toggle in a pair names itself on its switch, so the pair fits a knob's column.
              const p = model.get(id);
              const options = p && p.kind === 'toggle' ? { compact: true, showLabel: false, text: shortLabel(id) } : { compact: true, label: shortLabel(id) };
              const c = place(id, options);
              if (c) pair.append(c);
            }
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
      sectionEls.push({ section, title, name: s.name, titles: s.titles || {}, ids: s.columns.flat(2), onlyUsed: !!s.onlyUsed });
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
      const used = (id) => usedBy(id, c.algorithm, c.roomDesigner, c.sync);
      for (const node of document.querySelectorAll('.ctl[data-param]')) {
        const on = used(Number(node.dataset.param));
        node.classList.toggle('unused', !on);
        // A dimmed control stays reachable by pointer but leaves the Tab order.
        for (const f of node.querySelectorAll('[role=slider], .switch, .menu-button')) f.tabIndex = on ? 0 : -1;
      }
      for (const s of sectionEls) {
        const present = s.ids.filter((id) => model.get(id));
        const none = present.length > 0 && present.every((id) => !used(id));
        s.section.classList.toggle('unused', none);
        // A section that shows one algorithm's own controls is named after it.
        const title = s.titles[c.algorithm] || s.name;
        if (s.title.textContent !== title) s.title.textContent = title;
        if (!s.onlyUsed) continue;
        s.section.hidden = none;
        for (const id of present) {
          const node = s.section.querySelector(`.ctl[data-param="${id}"]`);
          if (node) node.hidden = !used(id);
        }
        for (const col of s.section.querySelectorAll('.column')) col.hidden = ![...col.querySelectorAll('.ctl')].some((n) => !n.hidden);
        const shown = [...s.section.querySelectorAll('.column')].filter((col) => !col.hidden).length;
        s.section.querySelector('.controls').style.gridTemplateColumns = `repeat(${Math.max(1, shown)}, minmax(0, 1fr))`;
        s.section.style.flexGrow = String(Math.max(1, shown));
      }
      const conv = c.algorithm === algorithmIndex.convolution;
      const room = used(ids.roomDesigner);
      document.getElementById('room-panel').hidden = conv || !room;
      document.getElementById('impulse-panel').hidden = !conv;
      document.querySelector('.body').classList.toggle('no-side', !conv && !room);
      hint(c);
    };
    for (const id of [ids.algorithm, ids.earlyLevel, ...switchKeys.map((key) => ids[key])]) model.on(id, refresh);
    refresh();
  }

  // Says where a control has no audible effect: the Room Designer on with Early Level at its minimum.
  function hint(c) {
    const node = document.getElementById('room-hint');
    const early = model.get(ids.earlyLevel);
    const silent = !!early && c.roomDesigner && usedBy(ids.roomDesigner, c.algorithm, c.roomDesigner, c.sync) &&
      typeof early.plain === 'number' && early.plain <= kSilentEarlyDb;
    const text = silent ? `Early Level is at ${PVB.controls.display(early)}: raise it to hear the designed reflections.` : '';
    if (node.textContent !== text) node.textContent = text;
    node.hidden = !silent;
    const ctl = document.querySelector(`.ctl[data-param="${ids.earlyLevel}"]`);
    if (ctl) {
      ctl.classList.toggle('hinted', silent);
      ctl.querySelector('.label').title = silent ? `${early.title}: at its minimum the Room Designer is not heard` : early.title;
    }
  }

  function shortLabel(id) {
    const names = { predelaySync: 'Sync', predelayNote: 'Note', shimmerPitch: 'Pitch', roomDesigner: 'Designer',
                    roomShape: 'Shape', roomWidth: 'Width', roomDepth: 'Depth', roomHeight: 'Height',
                    earlyLevel: 'Early', lateLevel: 'Late', duckAmount: 'Amount', duckThreshold: 'Threshold',
                    duckRelease: 'Release', duckSource: 'Source', springDrip: 'Drip', sourceX: 'Source X',
                    sourceY: 'Source Y', listenerX: 'Listener X', listenerY: 'Listener Y', wallMaterial: 'Walls',
                    floorMaterial: 'Floor', ceilingMaterial: 'Ceiling' };
    const row = model.row(id);
    return row ? names[row.key] : undefined;
  }

  PVB.layout = { build, ids, current, usedBy, algorithmIndex };
})(window.PVB = window.PVB || {});
