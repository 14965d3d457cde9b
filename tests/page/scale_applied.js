// Evaluated in the page of the real editor until true: the page shows the size the module reports at its scale
// (the CSS viewport is the logical size, the helper window that times the scale) and a frame has run since.
// No single quotes: the editor tests quote their arguments in them.
getUiSize().then((s) => new Promise((done) => requestAnimationFrame(() => done(
  Math.abs(innerWidth - s.width) <= 1 && Math.abs(innerHeight - s.height) <= 1 &&
  Math.abs(outerWidth - innerWidth * s.scale) <= s.scale + 0.5 && Math.abs(outerHeight - innerHeight * s.scale) <= s.scale + 0.5))))
