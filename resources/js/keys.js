// Keys the page does not use go to the host through "forwardKeyToHost", as Windows virtual-key
// codes with the extended-key flag, so host shortcuts such as space for the transport still work.
(function (PVB) {
  'use strict';
  const { bridge } = PVB;

  const named = {
    Backspace: 8, Tab: 9, Enter: 13, ShiftLeft: 16, ShiftRight: 16, ControlLeft: 17, ControlRight: [17, true],
    AltLeft: 18, AltRight: [18, true], Pause: 19, CapsLock: 20, Escape: 27, Space: 32,
    PageUp: [33, true], PageDown: [34, true], End: [35, true], Home: [36, true],
    ArrowLeft: [37, true], ArrowUp: [38, true], ArrowRight: [39, true], ArrowDown: [40, true],
    PrintScreen: [44, true], Insert: [45, true], Delete: [46, true],
    MetaLeft: [91, true], MetaRight: [92, true], ContextMenu: [93, true],
    NumpadMultiply: 106, NumpadAdd: 107, NumpadSubtract: 109, NumpadDecimal: 110, NumpadDivide: [111, true],
    NumpadEnter: [13, true], NumLock: [144, true], ScrollLock: 145,
    Semicolon: 186, Equal: 187, Comma: 188, Minus: 189, Period: 190, Slash: 191, Backquote: 192,
    BracketLeft: 219, Backslash: 220, BracketRight: 221, Quote: 222, IntlBackslash: 226,
  };

  // [virtual key, extended] for a KeyboardEvent.code, or null.
  function virtualKey(code) {
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) return [m[1].charCodeAt(0), false];
    if ((m = /^Digit([0-9])$/.exec(code))) return [48 + Number(m[1]), false];
    if ((m = /^Numpad([0-9])$/.exec(code))) return [96 + Number(m[1]), false];
    if ((m = /^F([0-9]{1,2})$/.exec(code)) && m[1] >= 1 && m[1] <= 24) return [111 + Number(m[1]), false];
    const v = named[code];
    if (v === undefined) return null;
    return Array.isArray(v) ? v : [v, false];
  }

  function typing(target) {
    if (!target || !target.tagName) return false;
    const tag = target.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
  }

  // Codes whose key-down went to the host: only their key-ups follow, so the host never sees
  // the release of a key the page used.
  const held = new Set();
  const modifiers = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight']);

  function forward(e, down) {
    if (!down) {
      if (!held.delete(e.code)) return;
      const vk = virtualKey(e.code);
      e.preventDefault();
      bridge.call('forwardKeyToHost', false, vk[0], vk[1], false, e.altKey, e.ctrlKey).catch(() => {});
      return;
    }
    // Modifiers travel as the alt and ctrl flags; Shift is the page's fine-adjustment key.
    if (e.defaultPrevented || typing(e.target) || modifiers.has(e.code)) return;
    // Tab moves the focus and Enter presses buttons: both stay in the page.
    if (e.code === 'Tab' || ((e.code === 'Enter' || e.code === 'NumpadEnter') && e.target && e.target.tagName === 'BUTTON')) return;
    const vk = virtualKey(e.code);
    if (!vk) return;
    e.preventDefault();
    held.add(e.code);
    bridge.call('forwardKeyToHost', true, vk[0], vk[1], !!e.repeat, e.altKey, e.ctrlKey).catch(() => {});
  }

  function start() {
    window.addEventListener('keydown', (e) => forward(e, true));
    window.addEventListener('keyup', (e) => forward(e, false));
  }

  PVB.keys = { start, virtualKey };
})(window.PVB = window.PVB || {});
