// The update notice from "getUpdateStatus" (download, remind me later, skip this version), the
// about box with the version, the product link and the update-check switch.
(function (PVB) {
  'use strict';
  const { bridge, controls, presets, product } = PVB;
  const { el } = controls;

  const kPollMs = 3000, kMaxPolls = 40;
  let status = null, version = '', polls = 0;

  function refresh() {
    return bridge.callWithin(2000, 'getUpdateStatus').then((s) => {
      if (s && typeof s === 'object') { status = s; show(); }
      if ((!status || (status.enabled && !status.checked)) && ++polls < kMaxPolls) setTimeout(refresh, kPollMs);
    });
  }

  function open(url) { if (url) bridge.call('openExternalUrl', url).catch(() => {}); }

  function show() {
    const notice = document.getElementById('update-notice');
    if (!status || !status.available) { notice.hidden = true; notice.replaceChildren(); return; }
    const text = el('strong', '', `PellionVB ${status.version} is available`);
    // Notes too long for the line are shortened; the whole text is the tooltip and opens on a click.
    const notes = el('button', 'notes');
    notes.append(el('span', '', status.notes || ''));
    notes.type = 'button'; notes.id = 'update-notes';
    notes.title = status.notes || '';
    notes.tabIndex = -1;
    notes.addEventListener('click', () => { if (notes.classList.contains('more')) showNotes(); });
    const download = presets.button('Download', 'primary', () => open(status.url));
    download.id = 'update-download';
    const later = presets.button('Remind me later', '', () => bridge.call('remindUpdateLater').then(refresh, () => {}));
    later.id = 'update-later';
    const skip = presets.button('Skip this version', '', () => bridge.call('skipUpdateVersion', status.version).then(refresh, () => {}));
    skip.id = 'update-skip';
    notice.replaceChildren(text, notes, download, later, skip);
    notice.hidden = false;
    markLongNotes();
  }

  function markLongNotes() {
    const notes = document.getElementById('update-notes');
    if (!notes) return;
    const inner = notes.firstChild;
    const cut = !!inner && inner.scrollWidth > inner.clientWidth + 1;
    notes.classList.toggle('more', cut);
    notes.tabIndex = cut ? 0 : -1;
    notes.setAttribute('aria-label', cut ? 'Release notes (shortened): show all' : 'Release notes');
  }

  function showNotes() {
    presets.modal(`PellionVB ${status.version}`, (box, close) => {
      const text = el('p', 'update-notes', status.notes || '');
      const buttons = el('div', 'buttons');
      buttons.append(presets.button('Close', 'primary', () => close(null)));
      box.append(text, buttons);
    });
  }

  function statusText() {
    if (!status) return 'Update status unknown';
    if (!status.enabled) return 'Update checks are off';
    if (!status.checked) return 'Checking for updates\u2026';
    if (status.available) return `Version ${status.version} is available`;
    return 'PellionVB is up to date';
  }

  function about() {
    presets.modal('About PellionVB', (box, close) => {
      box.classList.add('about');
      box.append(el('div', '', `Version ${version || (status && status.current) || ''}`));
      const url = product.pageUrl || (status && status.url) || '';
      if (url) {
        const link = el('button', 'link', url.replace(/^https?:\/\//, ''));
        link.type = 'button'; link.id = 'product-link';
        link.addEventListener('click', () => open(url));
        box.append(link);
      }
      const line = el('div', 'status-line', statusText());
      const check = el('input'); check.type = 'checkbox'; check.id = 'update-check';
      check.checked = !status || status.enabled;
      check.addEventListener('change', () => {
        bridge.call('setUpdateCheckEnabled', check.checked).then(() => refresh().then(() => { line.textContent = statusText(); }), () => {});
      });
      const label = el('label', ''); label.style.display = 'flex'; label.style.gap = '0.4rem';
      label.append(check, document.createTextNode('Check for updates'));
      const buttons = el('div', 'buttons');
      buttons.append(presets.button('Close', 'primary', () => close(null)));
      box.append(label, line, buttons);
    });
  }

  function start() {
    document.getElementById('about-button').addEventListener('click', about);
    window.addEventListener('resize', markLongNotes);
    bridge.callWithin(2000, 'getPluginVersion').then((v) => { if (typeof v === 'string') version = v; });
    refresh();
  }

  PVB.update = { start, refresh, get status() { return status; } };
})(window.PVB = window.PVB || {});
