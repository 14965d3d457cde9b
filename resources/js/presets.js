// Presets through the library's page functions: browse by category, load, save as, delete with
// confirmation, and the loaded preset's name with a mark when the values changed since.
(function (PVB) {
  'use strict';
  const { bridge, controls, params: model } = PVB;
  const { el } = controls;

  let loaded = null, categories = [], nameButton = null, deleteButton = null, popup = null;

  function changed() {
    if (!loaded || !loaded.values) return false;
    for (const [key, value] of Object.entries(loaded.values)) {
      const p = model.get(Number(key));
      if (p && Math.abs(p.normalized - value) > 1e-6) return true;
    }
    return false;
  }

  function show() {
    nameButton.replaceChildren();
    if (loaded && loaded.name) {
      nameButton.append(el('span', '', loaded.name));
      if (changed()) nameButton.append(el('span', 'modified', ' \u2022 modified'));
    } else {
      nameButton.append(el('span', 'none', 'No preset loaded'));
    }
    nameButton.setAttribute('aria-label', 'Presets: ' + nameButton.textContent);
    deleteButton.disabled = !(loaded && loaded.name);
  }

  function refreshLoaded() {
    return bridge.callWithin(2000, 'getLoadedPreset').then((p) => {
      loaded = p && typeof p === 'object' ? p : null;
      show();
    });
  }

  function refreshList() {
    return bridge.callWithin(5000, 'listPresetsByCategory').then((list) => {
      categories = Array.isArray(list) ? list.filter((c) => c && Array.isArray(c.presets)) : [];
    });
  }

  function fullName(category, preset) { return category === 'Custom' ? preset : category + '/' + preset; }

  function flatNames() { return categories.flatMap((c) => c.presets.map((p) => fullName(c.category, p))); }

  function load(name) {
    return bridge.call('loadPresetByName', name).then((ok) => { if (ok) refreshLoaded(); return ok; }, () => false);
  }

  function step(d) {
    const names = flatNames();
    if (!names.length) return;
    const i = loaded ? names.indexOf(loaded.name) : -1;
    load(names[(i + d + names.length) % names.length]);
  }

  function closePopup() {
    if (popup) { popup.remove(); popup = null; }
  }

  function openBrowser() {
    if (popup) { closePopup(); return; }
    refreshList().then(() => {
      popup = el('div', 'popover preset-browser');
      popup.id = 'preset-browser';
      popup.setAttribute('role', 'dialog');
      popup.setAttribute('aria-label', 'Preset library');
      const cats = el('ul'), presets = el('ul');
      cats.setAttribute('role', 'listbox'); cats.setAttribute('aria-label', 'Categories');
      presets.setAttribute('role', 'listbox'); presets.setAttribute('aria-label', 'Presets');
      const current = loaded && loaded.name ? loaded.name : '';
      let chosen = categories.find((c) => c.presets.some((p) => fullName(c.category, p) === current)) || categories[0];
      const showPresets = () => {
        presets.replaceChildren(...(chosen ? chosen.presets : []).map((p) => {
          const li = el('li'), b = el('button', 'preset', p);
          const name = fullName(chosen.category, p);
          b.type = 'button'; b.dataset.preset = name;
          b.setAttribute('role', 'option'); b.setAttribute('aria-selected', String(name === current));
          b.addEventListener('click', () => { load(name); closePopup(); nameButton.focus(); });
          li.append(b); return li;
        }));
        for (const b of cats.querySelectorAll('button')) b.setAttribute('aria-selected', String(chosen && b.dataset.category === chosen.category));
      };
      cats.replaceChildren(...categories.map((c) => {
        const li = el('li'), b = el('button', 'category', c.category);
        b.type = 'button'; b.dataset.category = c.category; b.setAttribute('role', 'option');
        b.addEventListener('click', () => { chosen = c; showPresets(); });
        li.append(b); return li;
      }));
      if (!categories.length) cats.append(el('li', 'status-line', 'No presets found'));
      showPresets();
      popup.append(cats, presets);
      popup.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); closePopup(); nameButton.focus(); } });
      const r = nameButton.getBoundingClientRect();
      popup.style.left = Math.max(4, Math.min(r.left, window.innerWidth - 440)) + 'px';
      popup.style.top = r.bottom + 4 + 'px';
      document.getElementById('popups').append(popup);
      const first = popup.querySelector('.preset[aria-selected="true"]') || popup.querySelector('button');
      if (first) first.focus();
    });
  }

  // A small modal with its own buttons; resolves with the button's value.
  function modal(title, build) {
    return new Promise((resolve) => {
      const backdrop = el('div', 'modal-backdrop');
      const box = el('div', 'modal');
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      box.setAttribute('aria-label', title);
      box.append(el('h3', '', title));
      const close = (value) => { backdrop.remove(); resolve(value); };
      build(box, close);
      box.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); close(null); } });
      backdrop.append(box);
      document.getElementById('popups').append(backdrop);
      const focus = box.querySelector('input, .primary, .danger, button');
      if (focus) focus.focus();
    });
  }

  function button(text, cls, onClick) {
    const b = el('button', 'tool' + (cls ? ' ' + cls : ''), text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  function saveAs() {
    closePopup();
    const current = loaded && loaded.name ? loaded.name : '';
    const slash = current.lastIndexOf('/');
    return modal('Save preset', (box, close) => {
      const nameInput = el('input'); nameInput.type = 'text'; nameInput.id = 'preset-save-name';
      nameInput.value = slash >= 0 ? current.slice(slash + 1) : current;
      const catInput = el('input'); catInput.type = 'text'; catInput.id = 'preset-save-category';
      catInput.value = slash >= 0 ? current.slice(0, slash) : '';
      catInput.placeholder = 'Custom';
      const nameLabel = el('label', '', 'Name'); nameLabel.append(nameInput);
      const catLabel = el('label', '', 'Category'); catLabel.append(catInput);
      const error = el('div', 'error'); error.setAttribute('role', 'alert');
      const save = () => {
        const name = nameInput.value.trim(), cat = catInput.value.trim();
        if (!name) { error.textContent = 'Give the preset a name.'; return; }
        if (/[\\/:]/.test(name) || /[\\:]/.test(cat)) { error.textContent = 'Names cannot contain / \\ or :'; return; }
        const full = cat && cat !== 'Custom' ? cat + '/' + name : name;
        bridge.call('savePresetByName', full).then((ok) => {
          if (ok) { close(full); refreshLoaded(); refreshList(); } else error.textContent = 'The preset could not be saved.';
        }, () => { error.textContent = 'The preset could not be saved.'; });
      };
      for (const input of [nameInput, catInput]) input.addEventListener('keydown', (e) => { e.stopPropagation(); if (e.key === 'Enter') save(); else if (e.key === 'Escape') close(null); });
      const buttons = el('div', 'buttons');
      buttons.append(button('Cancel', '', () => close(null)), button('Save', 'primary', save));
      box.append(nameLabel, catLabel, error, buttons);
    });
  }

  function remove() {
    closePopup();
    if (!loaded || !loaded.name) return Promise.resolve(null);
    const name = loaded.name;
    return modal('Delete preset', (box, close) => {
      box.append(el('p', '', `Delete \u201C${name}\u201D from the preset library? This cannot be undone.`));
      const error = el('div', 'error');
      const buttons = el('div', 'buttons');
      buttons.append(button('Cancel', 'primary', () => close(null)), button('Delete', 'danger', () => {
        bridge.call('deletePresetByName', name).then((ok) => {
          if (ok) { close(name); refreshLoaded(); refreshList(); } else error.textContent = 'The preset could not be deleted.';
        }, () => { error.textContent = 'The preset could not be deleted.'; });
      }));
      box.append(error, buttons);
    });
  }

  function start() {
    const root = document.getElementById('presets');
    const prev = button('\u25C0', '', () => step(-1)); prev.setAttribute('aria-label', 'Previous preset');
    const next = button('\u25B6', '', () => step(1)); next.setAttribute('aria-label', 'Next preset');
    nameButton = el('button', 'preset-name'); nameButton.type = 'button'; nameButton.id = 'preset-name';
    nameButton.setAttribute('aria-haspopup', 'dialog');
    nameButton.addEventListener('click', openBrowser);
    const save = button('Save as\u2026', '', saveAs); save.id = 'preset-save';
    deleteButton = button('Delete', '', remove); deleteButton.id = 'preset-delete';
    root.append(prev, nameButton, next, save, deleteButton);
    document.addEventListener('pointerdown', (e) => { if (popup && !popup.contains(e.target) && e.target !== nameButton) closePopup(); });
    let queued = false;
    model.onAny(() => {
      if (queued || !loaded) return;
      queued = true;
      requestAnimationFrame(() => { queued = false; show(); });
    });
    show();
    refreshLoaded();
    refreshList();
  }

  PVB.presets = { start, refresh: refreshLoaded, modal, button };
})(window.PVB = window.PVB || {});
