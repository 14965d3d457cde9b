// Presets through the library's page functions: browse by category, load, save as (asking before it
// replaces a preset), delete with confirmation, and the loaded preset's name with a mark when the values
// changed since.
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
    // The name may be shortened inside the button: its tooltip holds the whole of it.
    nameButton.title = nameButton.textContent;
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

  function focusables(container) {
    return [...container.querySelectorAll('button, input, [tabindex]')]
      .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
  }

  // Tab and Shift+Tab go round the container's controls and never leave it.
  function keepTab(container, e) {
    if (e.key !== 'Tab') return;
    e.preventDefault();
    const list = focusables(container);
    if (!list.length) return;
    const i = list.indexOf(document.activeElement);
    const next = i < 0 ? (e.shiftKey ? list.length - 1 : 0) : (i + (e.shiftKey ? -1 : 1) + list.length) % list.length;
    list[next].focus();
  }

  // Up, Down, Home and End move through a list of buttons; only the focused one is a Tab stop.
  function arrowList(list, onMove) {
    list.addEventListener('keydown', (e) => {
      const buttons = [...list.querySelectorAll('button')];
      const i = buttons.indexOf(document.activeElement);
      if (i < 0) return;
      const to = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: buttons.length - 1 }[e.key];
      if (to === undefined) return;
      e.preventDefault();
      const next = buttons[Math.min(Math.max(to, 0), buttons.length - 1)];
      rove(buttons, next);
      next.focus();
      if (onMove) onMove(next);
    });
  }

  function rove(buttons, stop) {
    for (const b of buttons) b.tabIndex = b === stop ? 0 : -1;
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
        const presetButtons = [...presets.querySelectorAll('button')];
        rove(presetButtons, presetButtons.find((b) => b.dataset.preset === current) || presetButtons[0]);
        const catButtons = [...cats.querySelectorAll('button')];
        for (const b of catButtons) b.setAttribute('aria-selected', String(chosen && b.dataset.category === chosen.category));
        rove(catButtons, catButtons.find((b) => b.getAttribute('aria-selected') === 'true'));
      };
      cats.replaceChildren(...categories.map((c) => {
        const li = el('li'), b = el('button', 'category', c.category);
        b.type = 'button'; b.dataset.category = c.category; b.setAttribute('role', 'option');
        b.addEventListener('click', () => { chosen = c; showPresets(); });
        li.append(b); return li;
      }));
      if (!categories.length) cats.append(el('li', 'status-line', 'No presets found'));
      showPresets();
      // Moving through the categories shows each one's presets.
      arrowList(cats, (b) => { chosen = categories.find((c) => c.category === b.dataset.category); showPresets(); });
      arrowList(presets);
      popup.append(cats, presets);
      popup.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') { e.preventDefault(); closePopup(); nameButton.focus(); } else keepTab(popup, e);
      });
      const r = nameButton.getBoundingClientRect();
      popup.style.left = Math.max(4, Math.min(r.left, window.innerWidth - 440)) + 'px';
      popup.style.top = r.bottom + 4 + 'px';
      document.getElementById('popups').append(popup);
      const first = popup.querySelector('.preset[aria-selected="true"]') || popup.querySelector('button');
      if (first) first.focus();
    });
  }

  // Open modals, the topmost last: the focus stays in the topmost.
  const modals = [];
  document.addEventListener('focusin', (e) => {
    const top = modals[modals.length - 1];
    if (top && !top.contains(e.target)) { const first = focusables(top)[0]; if (first) first.focus(); }
  });

  // A small modal with its own buttons; resolves with the button's value. It takes the focus on its first
  // control that is not a link out of the page, keeps Tab inside and gives the focus back when it closes.
  function modal(title, build) {
    return new Promise((resolve) => {
      const opener = document.activeElement;
      const backdrop = el('div', 'modal-backdrop');
      const box = el('div', 'modal');
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      box.setAttribute('aria-label', title);
      box.append(el('h3', '', title));
      let open = true;
      const close = (value) => {
        if (!open) return;
        open = false;
        modals.splice(modals.indexOf(box), 1);
        backdrop.remove();
        if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
        resolve(value);
      };
      build(box, close);
      box.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') { e.preventDefault(); close(null); } else keepTab(box, e);
      });
      // A click beside the box leaves the focus where it was.
      backdrop.addEventListener('mousedown', (e) => { if (e.target === backdrop) e.preventDefault(); });
      backdrop.append(box);
      document.getElementById('popups').append(backdrop);
      modals.push(box);
      const focus = focusables(box).find((e) => !e.classList.contains('link'));
      if (focus) focus.focus();
    });
  }

  function button(text, cls, onClick) {
    const b = el('button', 'tool' + (cls ? ' ' + cls : ''), text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // Asks before a save replaces a preset of that name (factory presets too); names that differ only in
  // case count as the same, since they are the same file on Windows.
  async function confirmReplace(full) {
    await refreshList();
    const existing = flatNames().find((n) => n.toLowerCase() === full.toLowerCase());
    if (existing === undefined) return true;
    return !!(await modal('Replace preset', (box, close) => {
      box.append(el('p', '', `\u201C${existing}\u201D already exists. Replace it with the current settings?`));
      const buttons = el('div', 'buttons');
      buttons.append(button('Cancel', 'primary', () => close(false)), button('Replace', 'danger', () => close(true)));
      box.append(buttons);
    }));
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
      let saving = false;
      const save = async () => {
        if (saving) return;
        const name = nameInput.value.trim(), cat = catInput.value.trim();
        if (!name) { error.textContent = 'Give the preset a name.'; return; }
        if (/[\\/:]/.test(name) || /[\\:]/.test(cat)) { error.textContent = 'Names cannot contain / \\ or :'; return; }
        const full = cat && cat !== 'Custom' ? cat + '/' + name : name;
        saving = true;
        error.textContent = '';
        try {
          if (!(await confirmReplace(full))) { nameInput.focus(); return; }
          const ok = await bridge.call('savePresetByName', full).catch(() => false);
          if (ok) { close(full); refreshLoaded(); refreshList(); } else error.textContent = 'The preset could not be saved.';
        } finally {
          saving = false;
        }
      };
      for (const input of [nameInput, catInput]) {
        input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); save(); } });
      }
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
