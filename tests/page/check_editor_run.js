// Reads the editor tool's output of the every-function run: the page came up with its controls, every
// page function was bound and answered, and the screenshot was saved.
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
if (!result || typeof result !== 'object') problems.push('no result from the page: ' + JSON.stringify(run));
else {
  if (!result.ready) problems.push('the page did not finish starting: ' + result.error);
  if (!(result.controls > 40)) problems.push(`only ${result.controls} controls`);
  if (result.unanswered.length) problems.push('not answered: ' + result.unanswered.join(', '));
}
const shot = lines.find((l) => l.event === 'screenshot');
if (!shot || !shot.saved) problems.push('no screenshot');
if (problems.length) {
  console.error('editor run: ' + problems.join('; '));
  process.exit(1);
}
console.log(`editor run: page ready ${Math.round(ready.ms)} ms after attached, first full draw at ${result.firstDrawMs} ms, ` +
            `${Object.keys(result.results).length} page functions answered`);
