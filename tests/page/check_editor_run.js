// Reads the editor tool's output. The every-function run: the page came up with its controls, every
// page function was bound and answered, and the screenshot was saved. With PVB_EDITOR_SCALE set, the
// layout-probe run at that content scale: the page keeps its CSS size (the window is that size times
// the scale), its root size follows the CSS size, and no text is cut.
'use strict';
const fs = require('node:fs');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.startsWith('{'))
  .map((l) => { try { return JSON.parse(l); } catch { return null; } }).filter(Boolean);
const problems = [];
const ready = lines.find((l) => l.event === 'ready');
if (!ready) problems.push('the page did not come up');
const run = lines.find((l) => l.eval !== undefined);
let result = run && (run.value !== undefined ? run.value : run.result);
if (typeof result === 'string') { try { result = JSON.parse(result); } catch { /* reported below */ } }
const scale = Number(process.env.PVB_EDITOR_SCALE || 0);
let summary = '';
if (!result || typeof result !== 'object') problems.push('no result from the page: ' + JSON.stringify(run));
else if (scale) {
  const size = lines.filter((l) => l.event === 'size').pop();
  if (!size) problems.push('no window size reported');
  else if (Math.abs(result.width * scale - size.width) > 2 || Math.abs(result.height * scale - size.height) > 2) {
    problems.push(`page ${result.width} x ${result.height} in a window of ${size.width} x ${size.height}`);
  }
  if (Math.abs(result.rootPx - result.fitPx) > 0.02) problems.push(`root ${result.rootPx} px, not ${result.fitPx}`);
  if (result.cut.length) problems.push('cut: ' + result.cut.join(', '));
  if (size) summary = `at scale ${scale} the page is ${result.width} x ${result.height} in ${size.width} x ${size.height}, root ${result.rootPx} px, no text cut`;
} else {
  if (!result.ready) problems.push('the page did not finish starting: ' + result.error);
  if (!(result.controls > 40)) problems.push(`only ${result.controls} controls`);
  if (result.unanswered.length) problems.push('not answered: ' + result.unanswered.join(', '));
  if (ready) {
    summary = `page ready ${Math.round(ready.ms)} ms after attached, first full draw at ${result.firstDrawMs} ms, ` +
      `${Object.keys(result.results).length} page functions answered`;
  }
}
const shot = lines.find((l) => l.event === 'screenshot');
if (!shot || !shot.saved) problems.push('no screenshot');
if (problems.length) {
  console.error('editor run: ' + problems.join('; '));
  process.exit(1);
}
console.log('editor run: ' + summary);
