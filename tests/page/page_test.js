// The editor page in headless Chromium against the stand-in bridge (answers recorded from the
// module by page_answers): controls edit their parameters through the right calls, automation
// moves them, the views draw from the answers, presets and impulse files go through their
// functions, and every size from the smallest to the largest lays out cleanly.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

const answers = h.loadAnswers();
const params = answers.parameterObjects.filter(Boolean);
const byId = new Map(params.map((o) => [o.info.id, o]));
const kind = (o) => (o.isRangeParameter ? 'range' : o.info.stepCount === 1 && !(o.info.flags & 8) ? 'toggle' : 'list');

let browser;
test.before(async () => { browser = await h.launch(); });
test.after(async () => { await browser.close(); });

async function open(options) {
  const r = await h.openPage(browser, options);
  r.calls = (method) => r.page.evaluate((m) => window.__standin.callsOf(m).map((c) => c.params), method);
  r.clear = () => r.page.evaluate(() => window.__standin.clearCalls());
  r.sequence = (ids) => r.page.evaluate((ids) => window.__standin.calls
    .filter((c) => ['beginEdit', 'setParamNormalized', 'performEdit', 'endEdit'].includes(c.method) && ids.includes(c.params[0]))
    .map((c) => [c.method, ...c.params]), ids);
  return r;
}

// Until the page has taken in every answer and host change the stand-in sent it and has drawn since.
async function settle(page) { await page.evaluate(() => window.__standin.settled()); }

// Until fn(arg) is true in the page; the failure names what was awaited.
async function until(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 10000 });
  } catch (e) {
    throw new Error(`waited 10 s for ${what}: ${e.message.split('\n')[0]}`);
  }
}

// The gesture a control made: one begin, performs each preceded by setParamNormalized, one end.
function assertGesture(seq, id) {
  const names = seq.map((s) => s[0]);
  assert.equal(names[0], 'beginEdit', `${id}: starts with beginEdit: ${names}`);
  assert.equal(names[names.length - 1], 'endEdit', `${id}: ends with endEdit`);
  assert.equal(names.filter((n) => n === 'beginEdit').length, 1, `${id}: one beginEdit`);
  assert.equal(names.filter((n) => n === 'endEdit').length, 1, `${id}: one endEdit`);
  const performs = seq.filter((s) => s[0] === 'performEdit');
  assert.ok(performs.length >= 1, `${id}: at least one performEdit`);
  for (let i = 1; i < seq.length - 1; i += 2) {
    assert.equal(seq[i][0], 'setParamNormalized', `${id}: the controller's value is set first`);
    assert.equal(seq[i + 1][0], 'performEdit');
    assert.equal(seq[i][2], seq[i + 1][2], `${id}: same value to the controller and the host`);
  }
  return performs.map((s) => s[2]);
}

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, selector + ' is shown');
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, from, dx, dy, { shift = false } = {}) {
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) await page.mouse.move(from.x + dx * i / 4, from.y + dy * i / 4);
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
  await settle(page);
}

async function showAlgorithm(r, index) {
  await r.page.evaluate((v) => window.__standin.automate(100, v), index / 7);
  await settle(r.page);
}

// The entries of a page-drawn menu, read by opening it with the pointer and closing it with Escape.
async function menuEntries(page, selector) {
  await page.locator(selector).click();
  const texts = await page.locator('.menu-list [role=option]').allTextContents();
  await page.keyboard.press('Escape');
  return texts;
}

async function chooseEntry(page, selector, index) {
  await page.locator(selector).click();
  await page.locator(`.menu-list [role=option][data-index="${index}"]`).click();
}

// Pitch shows its entries with their unit.
const shownEntries = (id) => answers.entryTexts[String(id)].map((t) => (id === 517 ? t.replace(/^-/, '\u2212') + ' st' : t));

// The algorithm that shows a control the page shows only where it is used.
const homeAlgorithm = { 500: 4, 516: 5, 517: 5, 532: 6, 533: 6 };

test('every parameter has one control, and its list texts are the module\'s', async () => {
  const r = await open();
  await showAlgorithm(r, 5);
  assert.equal(params.length, answers.parameterCount);
  for (const o of params) {
    const id = o.info.id;
    const count = await r.page.locator(id === 100 ? '#algorithm [role=radio]' : `.ctl[data-param="${id}"]`).count();
    assert.equal(count, id === 100 ? o.info.stepCount + 1 : 1, `parameter ${id} ${o.info.title}`);
    if (kind(o) === 'list' && id !== 100) {
      const texts = await menuEntries(r.page, `.ctl[data-param="${id}"] .menu-button`);
      assert.deepEqual(texts, shownEntries(id), `entries of ${o.info.title}`);
    }
  }
  const algorithms = await r.page.locator('#algorithm [role=radio]').allTextContents();
  assert.deepEqual(algorithms, answers.entryTexts['100']);
  assert.deepEqual(r.errors, []);
});

test('value texts come in each parameter\'s own units and precision', async () => {
  const r = await open();
  // Frequencies from 1 kHz on in kilohertz with three figures, Pitch in semitones, lists by their entry.
  const cases = [[101, '100%'], [102, '18.0 ms'], [105, '1.80 s'], [108, '1.00x'], [109, '300 Hz'], [111, '4.50 kHz'],
                 [117, '9.00 kHz'], [114, '-60.0 dB'], [124, '0.0 dB'], [302, '9.0 m'], [533, '0.0 dB'], [301, 'Shoebox'],
                 [517, '+12 st'], [1, 'Off']];
  for (const [id, text] of cases) {
    const ctl = r.page.locator(`.ctl[data-param="${id}"]`);
    const k = kind(byId.get(id));
    const shown = k === 'toggle' ? ((await ctl.locator('.switch').getAttribute('aria-checked')) === 'true' ? 'On' : 'Off')
      : k === 'list' ? await ctl.locator('.menu-button').textContent() : await ctl.locator('.value').textContent();
    assert.equal(shown, text, `parameter ${id}`);
  }
  await r.page.evaluate(() => window.__standin.automate(117, 0.79));
  await settle(r.page);
  assert.match(await r.page.locator('.ctl[data-param="117"] .value').textContent(), /^1\d\.\d kHz$/, '11.0 kHz and the like');
  // The decay view's time axis writes its unit as the values do: "0.5 s", not "0.5s".
  const axis = await r.page.evaluate(() => window.PVB.plot.drawing('decay-view').labels.map((l) => l.text));
  assert.ok(axis.some((t) => /^\d+(\.\d)? s$/.test(t)), `time labels ${axis}`);
  assert.deepEqual(axis.filter((t) => /\ds$/.test(t)), [], 'no number glued to its unit');
  // Modulation sits with the reverb, not under the levels; Sync and Note in Predelay's column.
  const sectionOf = (id) => r.page.locator(`.ctl[data-param="${id}"]`).evaluate((e) => e.closest('.section').getAttribute('aria-label'));
  for (const id of [112, 113]) assert.equal(await sectionOf(id), 'Reverb', `parameter ${id}`);
  const column = (id) => r.page.locator(`.ctl[data-param="${id}"]`).evaluate((e) => [...e.closest('.controls').children].indexOf(e.closest('.column')));
  assert.equal(await column(103), await column(102), 'Sync beside Predelay');
  assert.equal(await column(104), await column(102), 'Note beside Predelay');
});

test('every control edits its parameter through one begin/perform/end gesture', async () => {
  const r = await open();
  for (const o of params) {
    const id = o.info.id;
    await r.clear();
    await showAlgorithm(r, homeAlgorithm[id] || 0);
    await r.clear();
    const before = await r.page.evaluate((id) => window.__standin.normalized(id), id);
    const k = kind(o);
    if (id === 100) {
      await r.page.locator('#algorithm [role=radio]', { hasText: 'Hall' }).click();
    } else if (k === 'range') {
      const target = `.ctl[data-param="${id}"] [role=slider]`;
      const box = await r.page.locator(target).boundingBox();
      const horizontal = (await r.page.locator(`.ctl[data-param="${id}"]`).getAttribute('class')).includes('slider');
      const from = await center(r.page, target);
      if (horizontal) await drag(r.page, from, before > 0.5 ? -box.width / 3 : box.width / 3, 0);
      else await drag(r.page, from, 0, before > 0.5 ? 60 : -60);
    } else if (k === 'toggle') {
      await r.page.locator(`.ctl[data-param="${id}"] .switch`).click();
    } else {
      const steps = o.info.stepCount;
      const index = Math.min(steps, Math.floor(before * (steps + 1)));
      await chooseEntry(r.page, `.ctl[data-param="${id}"] .menu-button`, (index + 1) % (steps + 1));
    }
    await settle(r.page);
    const values = assertGesture(await r.sequence([id]), id);
    const after = values[values.length - 1];
    assert.notEqual(after, before, `${o.info.title} changed`);
    assert.equal(await r.page.evaluate((id) => window.__standin.normalized(id), id), after);
    if (k !== 'range') {
      const steps = o.info.stepCount;
      assert.ok(Math.abs(after * steps - Math.round(after * steps)) < 1e-9, `${o.info.title}: an entry's own value`);
    }
  }
});

test('Shift gives fine adjustment, a double-click the default, typing a value', async () => {
  const r = await open();
  const decay = '.ctl[data-param="105"] [role=slider]';
  const from = await center(r.page, decay);
  await r.clear();
  await drag(r.page, from, 0, -40);
  const coarse = assertGesture(await r.sequence([105]), 105).pop() - byId.get(105).info.defaultNormalizedValue;
  await r.page.evaluate((v) => window.__standin.automate(105, v), byId.get(105).info.defaultNormalizedValue);
  await settle(r.page);
  await r.clear();
  await drag(r.page, from, 0, -40, { shift: true });
  const fine = assertGesture(await r.sequence([105]), 105).pop() - byId.get(105).info.defaultNormalizedValue;
  assert.ok(coarse > 0 && Math.abs(fine / coarse - 0.1) < 0.02, `fine ${fine} is a tenth of ${coarse}`);

  await r.clear();
  await r.page.dblclick(decay);
  await settle(r.page);
  const reset = assertGesture(await r.sequence([105]), 105);
  assert.equal(reset.pop(), byId.get(105).info.defaultNormalizedValue);

  // The typed plain value goes through the module's mapping: 2.5 s is found on the recorded curve.
  const cases = [[105, '2.5', 2.5], [109, '1k', 1000], [102, '0.25 s', 250]];
  for (const [id, typed, plain] of cases) {
    await r.clear();
    await r.page.locator(`.ctl[data-param="${id}"] .value`).click();
    await r.page.locator(`.ctl[data-param="${id}"] .value-entry`).fill(typed);
    await r.page.keyboard.press('Enter');
    await r.page.waitForFunction(() => window.__standin.callsOf('endEdit').length > 0);
    const v = assertGesture(await r.sequence([id]), id).pop();
    const points = answers.plainPoints[String(id)];
    const x = v * (points.length - 1), i = Math.min(Math.floor(x), points.length - 2);
    const got = points[i] + (points[i + 1] - points[i]) * (x - i);
    assert.ok(Math.abs(got - plain) / plain < 1e-3, `${typed} gave ${got}`);
  }
  // Nonsense leaves the value alone.
  await r.clear();
  await r.page.locator('.ctl[data-param="105"] .value').click();
  await r.page.locator('.ctl[data-param="105"] .value-entry').fill('loud');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  assert.deepEqual(await r.sequence([105]), []);
});

test('keyboard: arrows, Home and End edit the focused control; Tab shows the focus', async () => {
  const r = await open();
  await r.page.locator('.ctl[data-param="101"] [role=slider]').focus();
  await r.clear();
  const cases = [['End', 1], ['ArrowDown', 0.99], ['Shift+ArrowDown', 0.989], ['Home', 0]];
  for (const [key, value] of cases) {
    await r.page.keyboard.press(key);
    await settle(r.page);
    assert.ok(Math.abs(await r.page.evaluate(() => window.__standin.normalized(101)) - value) < 1e-9, key);
  }
  assert.deepEqual(await r.calls('forwardKeyToHost'), [], 'keys the control used stay in the page');
  await r.page.keyboard.press('Tab');
  const outline = await r.page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(outline, 'solid');
  const unlabelled = await r.page.evaluate(() => [...document.querySelectorAll('[role=slider], select, .switch, button')]
    .filter((e) => !(e.getAttribute('aria-label') || e.textContent.trim())).length);
  assert.equal(unlabelled, 0, 'every control has an accessible name');
});

test('host automation and preset loads move the controls at once', async () => {
  const r = await open();
  await r.page.evaluate(() => { window.__standin.automate(105, 0.8); window.__standin.automate(123, 1); window.__standin.automate(309, 6 / 7); });
  await settle(r.page);
  assert.equal(await r.page.locator('.ctl[data-param="105"] [role=slider]').getAttribute('aria-valuenow'), '80');
  assert.equal(await r.page.locator('.ctl[data-param="123"] .switch').getAttribute('aria-checked'), 'true');
  assert.equal(await r.page.locator('.ctl[data-param="309"] .menu-button').getAttribute('data-index'), '6');
  const text = await r.page.locator('.ctl[data-param="105"] .value').textContent();
  assert.match(text, /^\d+\.\d\d s$/);
  assert.notEqual(text, '1.80 s');
  await showAlgorithm(r, 6);
  assert.equal(await r.page.locator('#algorithm [role=radio][aria-checked=true]').textContent(), 'Gated');
  assert.deepEqual(await r.calls('beginEdit'), [], 'following the host sends no edits back');
});

test('controls an algorithm does not use are shown as such', async () => {
  const r = await open();
  const unused = (id) => r.page.locator(`.ctl[data-param="${id}"]`).evaluate((e) => e.classList.contains('unused'));
  const cases = [
    { algorithm: 0, used: [105, 300], unused: [500, 516, 532, 114, 302] },
    { algorithm: 4, used: [500, 105], unused: [516, 532, 300, 114] },
    { algorithm: 5, used: [516, 517, 114, 300], unused: [500, 532] },
    { algorithm: 6, used: [532, 533], unused: [105, 107, 500, 516, 300] },
    { algorithm: 7, used: [101, 116], unused: [105, 532, 500] },
  ];
  for (const c of cases) {
    await showAlgorithm(r, c.algorithm);
    for (const id of c.used) assert.equal(await unused(id), false, `algorithm ${c.algorithm} uses ${id}`);
    for (const id of c.unused) assert.equal(await unused(id), true, `algorithm ${c.algorithm} does not use ${id}`);
    // The side panel goes to what the algorithm uses: the Room Designer, the impulse list, or nothing.
    assert.equal(await r.page.locator('#impulse-panel').isVisible(), c.algorithm === 7);
    assert.equal(await r.page.locator('#room-panel').isVisible(), [0, 1, 2, 3, 5].includes(c.algorithm));
    const sections = await r.page.locator('#sections').boundingBox(), decay = await r.page.locator('.decay-panel').boundingBox();
    const meters = await r.page.locator('.meters-panel').boundingBox();
    if ([4, 6].includes(c.algorithm)) {
      assert.ok(meters.x - (decay.x + decay.width) < 20 && meters.x - (sections.x + sections.width) < 20, 'decay view and sections take the width');
    }
    // Character shows only what this algorithm has; dimmed controls leave the Tab order.
    for (const id of [500, 516, 517, 532, 533]) {
      assert.equal(await r.page.locator(`.ctl[data-param="${id}"]`).isVisible(), c.used.includes(id), `algorithm ${c.algorithm}, ${id} shown`);
    }
    const focusable = await r.page.evaluate(() => [...document.querySelectorAll('.ctl[data-param]')].map((n) => ({
      id: Number(n.dataset.param), unused: n.classList.contains('unused'),
      tab: [...n.querySelectorAll('[role=slider], .switch, .menu-button')].map((f) => f.tabIndex) })));
    for (const f of focusable) assert.ok(f.tab.every((t) => t === (f.unused ? -1 : 0)), `algorithm ${c.algorithm}, ${f.id}: tab ${f.tab}`);
  }
  await showAlgorithm(r, 0);
  await r.page.evaluate(() => window.__standin.automate(300, 1));
  await settle(r.page);
  assert.equal(await unused(302), false, 'the room controls wake with the Room Designer');
  assert.equal(await unused(114), false, 'Plate gets early reflections from the Room Designer');
});

// Counts the pixels of the canvas near the given colour.
function countColour(page, selector, rgb) {
  return page.locator(selector).evaluate((canvas, rgb) => {
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (Math.abs(d[i] - rgb[0]) < 40 && Math.abs(d[i + 1] - rgb[1]) < 40 && Math.abs(d[i + 2] - rgb[2]) < 40 && d[i + 3] > 200) n++;
    }
    return n;
  }, rgb);
}
const accent = [224, 168, 75], accent2 = [88, 183, 216];

test('meters poll "getVbMeters" at the display rate, one call at a time, and draw what it answers', async () => {
  const r = await open();
  await r.clear();
  await r.page.waitForTimeout(1000);  // the second the polls are counted over
  const polls = (await r.calls('getVbMeters')).length;
  assert.ok(polls >= 20, `${polls} polls in a second`);
  assert.ok(await countColour(r.page, '#meters', [111, 207, 138]) > 50, 'level bars drawn');
  assert.ok(await countColour(r.page, '#meters', accent2) > 20, 'gain reduction and duck trace drawn');
  assert.equal(await r.page.locator('[data-indicator=tempo]').textContent(), '\u25B6 120.0 BPM');
  assert.equal(await r.page.locator('[data-indicator=arm]').textContent(), 'ARM \u2014');

  // Without audio the poll slows down; without answers no calls pile up.
  await r.page.evaluate(() => { window.__standin.state.audio = false; });
  await until(r.page, 'the meters to poll on their idle timer', () => performance.now() - window.PVB.meters.state.lastFresh >= 1000);
  await r.clear();
  await r.page.waitForTimeout(1000);  // the second the idle polls are counted over
  const idle = (await r.calls('getVbMeters')).length;
  assert.ok(idle >= 4 && idle <= 8, `${idle} idle polls in a second`);
  const stuck = await open({ scenario: { unanswered: ['getVbMeters'] } });
  await stuck.page.waitForTimeout(2200);  // the time in which unanswered calls could pile up
  const calls = (await stuck.calls('getVbMeters')).length;
  assert.ok(calls >= 2 && calls <= 4, `${calls} calls while none was answered`);
});

test('the decay view draws the curve and fetches it again only when a parameter it depends on changes', async () => {
  const r = await open();
  await settle(r.page);
  assert.ok(await countColour(r.page, '#decay-view', accent) > 200, 'T60 curve drawn');
  assert.ok(await countColour(r.page, '#decay-view', accent2) > 50, 'cut filter drawn');
  assert.match(await r.page.locator('#decay-caption').textContent(), /mid 1\.80 s/);
  await r.clear();
  await r.page.evaluate(() => window.__standin.automate(101, 0.3));
  await settle(r.page);
  assert.equal((await r.calls('getDecayCurve')).length, 0, 'Mix changes nothing in the picture');
  await r.page.evaluate(() => window.__standin.automate(105, 0.7));
  await settle(r.page);
  assert.ok((await r.calls('getDecayCurve')).length >= 1, 'Decay fetches the curve again');
  const cases = [[6, 'gated'], [7, 'conv'], [2, 'decay']];
  for (const [algorithm, k] of cases) {
    await showAlgorithm(r, algorithm);
    await settle(r.page);
    assert.equal(await r.page.evaluate(() => window.PVB.decay.curve.kind), k);
    assert.ok(await countColour(r.page, '#decay-view', accent) > 100, `${k} drawn`);
  }
  await r.page.evaluate(() => window.__standin.automate(123, 1));
  await settle(r.page);
  assert.match(await r.page.locator('#decay-caption').textContent(), /frozen/);
});

test('the room view draws the design, and dragging source or listener edits their positions', async () => {
  const r = await open();
  await r.page.evaluate(() => window.__standin.automate(300, 1));
  await settle(r.page);
  assert.match(await r.page.locator('#room-figures').textContent(), /9\.0 × 12\.0 × 4\.0 m · 432 m³/);
  assert.ok(await countColour(r.page, '#room-view', accent) > 30, 'source and taps drawn');
  for (const [which, ids] of [['source', [305, 306]], ['listener', [307, 308]]]) {
    const at = await r.page.evaluate((w) => window.PVB.room.markerPoint(w), which);
    await r.clear();
    await drag(r.page, at, 25, 15);
    const seq = await r.sequence(ids);
    for (const id of ids) assertGesture(seq.filter((s) => s[1] === id), id);
    const design = answers.roomDesigns['0'];
    const p = which === 'source' ? design.src : design.lis;
    const x = await r.page.evaluate((id) => window.__standin.normalized(id), ids[0]);
    const y = await r.page.evaluate((id) => window.__standin.normalized(id), ids[1]);
    assert.ok(x > p[0] / design.w && y > p[1] / design.d, `${which} moved right and back: ${x}, ${y}`);
    assert.ok((await r.calls('getRoomDesign')).length >= 1, 'the design is fetched again');
  }
  await r.page.evaluate(() => window.__standin.automate(301, 1));
  await settle(r.page);
  assert.equal(await r.page.evaluate(() => window.PVB.room.design.poly.length), 6, 'a hexagon');
});

test('the decay and room views keep one request in flight and ask once more for what changed meanwhile', async () => {
  // Unanswered, each request waits out its 2 s; Room Width, which both views draw, changes three times meanwhile.
  const r = await open({ scenario: { unanswered: ['getDecayCurve', 'getRoomDesign'] } });
  for (const v of [0.2, 0.4, 0.6]) await r.page.evaluate((x) => window.__standin.automate(302, x), v);
  const both = ['getDecayCurve', 'getRoomDesign'];
  await until(r.page, 'a second request of each view', (ms) => ms.every((m) => window.__standin.callsOf(m).length >= 2), both);
  // A third would follow the second's own wait.
  await until(r.page, 'the second requests to have waited out their 2 s',
              (ms) => performance.now() > Math.max(...ms.map((m) => window.__standin.callsOf(m)[1].at)) + 2400, both);
  for (const method of ['getDecayCurve', 'getRoomDesign']) {
    const at = await r.page.evaluate((m) => window.__standin.callsOf(m).map((c) => c.at), method);
    assert.equal(at.length, 2, `${method}: the first request and one more, at ${at}`);
    assert.ok(at[1] - at[0] >= 1900, `${method}: the second waited for the first`);
  }
});

test('impulse responses: built-in list, file dialog, status and load error', async () => {
  const r = await open({ scenario: { chosenFile: '/nonexistent/PellionVB/missing.wav' } });
  await showAlgorithm(r, 7);
  const names = await r.page.locator('#impulse [data-builtin]').allTextContents();
  assert.deepEqual(names, answers.impulseInfo.none.builtins);
  await r.clear();
  await r.page.locator('#impulse [data-builtin="3"]').click();
  await settle(r.page);
  assert.deepEqual(await r.calls('setImpulse'), [[1, 3]]);
  const info = r.page.locator('.impulse-info');
  const b3 = answers.impulseInfo.builtin3;
  assert.match(await info.textContent(), new RegExp(b3.name.replace(/[.]/g, '\\.')));
  assert.match(await info.textContent(), new RegExp(b3.seconds.toFixed(2) + ' s'));
  assert.equal(await r.page.locator('#impulse [data-builtin="3"]').getAttribute('aria-checked'), 'true');
  await r.page.locator('#impulse-file').click();
  await settle(r.page);
  assert.equal((await r.calls('chooseImpulseFile')).length, 1);
  assert.equal(await r.page.locator('.impulse-info .error').textContent(), answers.impulseInfo.file.error);
});

test('presets: browse by category, load, modified mark, save as, delete after confirmation', async () => {
  const r = await open();
  const [first, second] = Object.keys(answers.presetLoads);
  await r.page.locator('#preset-name').click();
  await r.page.waitForSelector('#preset-browser .category');
  const categories = await r.page.locator('#preset-browser .category').allTextContents();
  assert.deepEqual(categories, answers.presetList.map((c) => c.category));
  await r.page.locator(`#preset-browser .preset[data-preset="${first}"]`).click();
  await settle(r.page);
  assert.deepEqual(await r.calls('loadPresetByName'), [[first]]);
  assert.equal(await r.page.locator('#preset-name').textContent(), first);
  const loaded = answers.presetLoads[first].values;
  const [someId, someValue] = Object.entries(loaded).find(([id]) => byId.get(Number(id)).isRangeParameter);
  assert.equal(await r.page.evaluate((id) => window.__standin.normalized(id), Number(someId)), someValue, 'values followed the load');

  await r.page.locator('button[aria-label="Next preset"]').click();
  await settle(r.page);
  assert.equal(await r.page.locator('#preset-name').textContent(), second);
  await r.page.evaluate((id) => window.__standin.automate(id, 0.123), Number(someId));
  await settle(r.page);
  assert.match(await r.page.locator('#preset-name').textContent(), /modified/);

  await r.page.locator('#preset-save').click();
  await r.page.locator('#preset-save-name').fill('My Hall');
  await r.page.locator('#preset-save-category').fill('Mine');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  assert.deepEqual(await r.calls('savePresetByName'), [['Mine/My Hall']]);
  assert.equal(await r.page.locator('#preset-name').textContent(), 'Mine/My Hall');

  await r.page.locator('#preset-delete').click();
  await r.page.locator('.modal .tool', { hasText: 'Cancel' }).click();
  assert.deepEqual(await r.calls('deletePresetByName'), [], 'cancel deletes nothing');
  await r.page.locator('#preset-delete').click();
  await r.page.locator('.modal .danger').click();
  await settle(r.page);
  assert.deepEqual(await r.calls('deletePresetByName'), [['Mine/My Hall']]);
  assert.equal(await r.page.locator('#preset-name').textContent(), 'No preset loaded');
});

test('keys the page does not use go to the host; typing and control keys stay', async () => {
  const r = await open();
  await r.page.locator('body').click({ position: { x: 700, y: 20 } });
  await r.clear();
  await r.page.keyboard.press('Space');
  await r.page.keyboard.press('KeyA');
  await r.page.keyboard.press('ArrowLeft');
  await r.page.keyboard.press('F10');
  const cases = [[true, 32, false], [false, 32, false], [true, 65, false], [false, 65, false],
                 [true, 37, true], [false, 37, true], [true, 121, false], [false, 121, false]];
  assert.deepEqual(await r.calls('forwardKeyToHost'), cases.map(([down, vk, ext]) => [down, vk, ext, false, false, false]));
  await r.page.locator('#algorithm [role=radio]', { hasText: 'Room' }).focus();
  await r.clear();
  await r.page.keyboard.press('Space');
  assert.equal((await r.calls('forwardKeyToHost')).length, 2, 'space on a button still reaches the host');
  assert.deepEqual(await r.calls('performEdit'), [], 'and does not press the button');
  await r.page.locator('#preset-save').click();
  await r.clear();
  await r.page.keyboard.type('a b');
  assert.deepEqual(await r.calls('forwardKeyToHost'), [], 'typing a name stays in the page');
});

test('sizes from 960 x 560 to 3840 x 2400 lay out without overlap or overflow', async () => {
  const sizes = [[960, 560], [1240, 660], [1366, 700], [1920, 1080], [2560, 1440], [3840, 2400], [960, 2400], [3840, 560]];
  for (const [width, height] of sizes) {
    const r = await open({ width, height });
    await settle(r.page);
    const problems = await r.page.evaluate(() => {
      const out = [];
      const vw = window.innerWidth, vh = window.innerHeight;
      const visible = (e) => e.offsetParent !== null || getComputedStyle(e).position === 'fixed';
      const rect = (e) => e.getBoundingClientRect();
      const inside = (a, b, slack = 0.5) => a.left >= b.left - slack && a.right <= b.right + slack && a.top >= b.top - slack && a.bottom <= b.bottom + slack;
      const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
      const name = (e) => e.id || e.dataset.param || e.className;
      if (document.documentElement.scrollWidth > vw || document.documentElement.scrollHeight > vh) out.push('page scrolls');
      for (const e of document.querySelectorAll('#app *')) {
        if (!visible(e) || e.closest('#popups')) continue;
        const r = rect(e);
        if (r.width === 0 && r.height === 0) continue;
        if (!inside(r, { left: 0, top: 0, right: vw, bottom: vh })) out.push('outside the window: ' + name(e));
      }
      const groups = [
        ['.top > *'], ['.body > .panel:not([hidden])'], ['.ctl'], ['.indicator'],
        ['#presets > *'], ['#algorithm > *'], ['.room-controls .ctl'],
      ];
      for (const [selector] of groups) {
        const list = [...document.querySelectorAll(selector)].filter(visible);
        for (let i = 0; i < list.length; ++i) {
          for (let j = i + 1; j < list.length; ++j) {
            if (overlap(rect(list[i]), rect(list[j]))) out.push(`overlap: ${name(list[i])} / ${name(list[j])}`);
          }
        }
      }
      for (const ctl of document.querySelectorAll('.ctl')) {
        const panel = ctl.closest('.panel, .top');
        if (visible(ctl) && panel && !inside(rect(ctl), rect(panel))) out.push('control outside its panel: ' + name(ctl));
      }
      for (const e of document.querySelectorAll('.value, .switch, .algorithm button, .indicator, .panel-title, .section .label')) {
        if (visible(e) && e.scrollWidth > e.clientWidth + 1) out.push(`clipped text: ${name(e)} "${e.textContent}"`);
      }
      for (const c of document.querySelectorAll('canvas')) {
        if (visible(c) && (c.clientWidth < 60 || c.clientHeight < 60)) out.push('view too small: ' + c.id);
      }
      return out;
    });
    assert.deepEqual(problems, [], `${width} x ${height}`);
    if ([[960, 560], [1240, 660], [3840, 2400]].some(([w, hh]) => w === width && hh === height)) {
      await r.page.screenshot({ path: h.artefact(`page-${width}x${height}.png`) });
    }
    assert.deepEqual(r.errors, []);
    assert.deepEqual(r.requests.filter((u) => !u.startsWith('file://')), [], 'nothing fetched from the network');
    await r.context.close();
  }
});

test('responsive with meters running, nearly idle without audio; the figures go to page-figures.json', async () => {
  const r = await open();
  const cdp = await r.context.newCDPSession(r.page);
  await cdp.send('Performance.enable');
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return m.TaskDuration;
  };
  await r.page.waitForSelector('#app[data-first-draw-ms]');
  const firstDrawMs = Number(await r.page.locator('#app').getAttribute('data-first-draw-ms'));

  // Steady state with meters: the time each frame's work takes on the page's thread. The machine may
  // be busy with other work, so the quietest of up to five samples counts.
  const sample = () => r.page.evaluate(() => new Promise((resolve) => {
    const longTasks = [];
    let last = 0, count = 0;
    const observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) longTasks.push(e.duration); });
    observer.observe({ type: 'longtask' });
    const gaps = [];
    function tick(now) {
      if (last) gaps.push(now - last);
      last = now;
      if (++count < 121) requestAnimationFrame(tick);
      else { observer.disconnect(); resolve({ gaps, longTasks }); }
    }
    requestAnimationFrame(tick);
  }));
  let frames = null, frameWorkMs = Infinity;
  for (let attempt = 0; attempt < 5; ++attempt) {
    const t0 = await busy();
    const s = await sample();
    const work = ((await busy()) - t0) * 1000 / s.gaps.length;
    if (!frames || s.longTasks.length < frames.longTasks.length ||
        (s.longTasks.length === frames.longTasks.length && work < frameWorkMs)) { frameWorkMs = work; frames = s; }
    if (!frames.longTasks.length && frameWorkMs < 8) break;
  }

  // Idle once the meters have fallen to the floor.
  await r.page.evaluate(() => { window.__standin.state.audio = false; });
  await until(r.page, 'the meters to fall to the floor and the page to be still', () => {
    const s = window.PVB.meters.state;
    return performance.now() - s.lastFresh > 3500 && s.gr === 0 && s.levels.every((v) => v <= -60);
  });
  let idleCpu = Infinity, idlePolls = Infinity;
  for (let attempt = 0; attempt < 2; ++attempt) {
    const i0 = await busy();
    const p0 = await r.page.evaluate(() => window.PVB.meters.state.polls);
    await r.page.waitForTimeout(3000);  // the time idle CPU and polls are measured over
    idleCpu = Math.min(idleCpu, ((await busy()) - i0) / 3);
    idlePolls = Math.min(idlePolls, ((await r.page.evaluate(() => window.PVB.meters.state.polls)) - p0) / 3);
  }

  const sorted = [...frames.gaps].sort((a, b) => a - b);
  const figures = {
    firstFullDrawMs: Math.round(firstDrawMs),
    frameIntervalMedianMs: +sorted[Math.floor(sorted.length / 2)].toFixed(2),
    frameIntervalP99Ms: +sorted[Math.floor(sorted.length * 0.99)].toFixed(2),
    longTasks: frames.longTasks.length,
    pageThreadWorkPerFrameMs: +frameWorkMs.toFixed(2),
    idlePageThreadCpuPercent: +(idleCpu * 100).toFixed(2),
    idleMeterPollsPerSecond: +idlePolls.toFixed(2),
  };
  addFigures(figures);
  assert.equal(figures.longTasks, 0, 'no task of 50 ms or more while metering');
  assert.ok(figures.pageThreadWorkPerFrameMs < 16, `page work per frame ${figures.pageThreadWorkPerFrameMs} ms`);
  assert.ok(figures.idlePageThreadCpuPercent < 5, `idle CPU ${figures.idlePageThreadCpuPercent} %`);
  // A page still for a while asks for meters a couple of times a second, not at the idle rate of 150 ms.
  assert.ok(figures.idleMeterPollsPerSecond <= 2.4, `${figures.idleMeterPollsPerSecond} meter polls a second when still`);
});

test('editor size: scale presets, automatic scale and the resize grip, or no size controls without them', async () => {
  const r = await open();
  if (!answers.uiSize) {
    // A module that binds no size functions: the page offers no size controls.
    assert.equal(await r.page.locator('#scale').isVisible(), false);
    assert.equal(await r.page.locator('#resize-grip').isVisible(), false);
    return;
  }
  const options = await menuEntries(r.page, '#scale');
  assert.deepEqual(options.slice(1), answers.uiSize.presets.map((v) => Math.round(v * 100) + '%'));
  assert.match(options[0], /^Auto/);
  await chooseEntry(r.page, '#scale', answers.uiSize.presets.indexOf(1.5) + 1);
  await settle(r.page);
  await chooseEntry(r.page, '#scale', 0);
  await settle(r.page);
  assert.deepEqual(await r.calls('setUiScale'), [[1.5], ['auto']]);
  const grip = await center(r.page, '#resize-grip');
  await drag(r.page, grip, 200, 100);
  const sizes = await r.calls('setWindowSize');
  assert.ok(sizes.length >= 1, 'the grip asks for a size');
  const [w, hh] = sizes[sizes.length - 1];
  assert.ok(Math.abs(w - 1440) <= 2 && Math.abs(hh - 760) <= 2, `asked for ${w} x ${hh}`);
});

test('the update notice offers download, remind me later and skip; the about box opens the product page', async () => {
  const r = await open();
  if (!answers.updateStatus) {
    assert.equal(await r.page.locator('#update-notice').isVisible(), false);
    return;
  }
  const offered = answers.updateStatus.available;
  assert.equal(offered.available, true);
  await r.page.waitForSelector('#update-notice:not([hidden])');
  assert.match(await r.page.locator('#update-notice').textContent(), new RegExp(offered.version.replace(/\./g, '\\.')));
  await r.page.locator('#update-download').click();
  await settle(r.page);
  assert.deepEqual(await r.calls('openExternalUrl'), [[offered.url]]);
  await r.page.locator('#update-later').click();
  await settle(r.page);
  assert.equal((await r.calls('remindUpdateLater')).length, 1);
  assert.equal(await r.page.locator('#update-notice').isVisible(), answers.updateStatus.later.available);

  const again = await open();
  await again.page.waitForSelector('#update-notice:not([hidden])');
  await again.page.locator('#update-skip').click();
  await settle(again.page);
  assert.deepEqual(await again.calls('skipUpdateVersion'), [[offered.version]]);
  assert.equal(await again.page.locator('#update-notice').isVisible(), false);

  await again.page.locator('#about-button').click();
  await again.clear();
  await again.page.locator('#product-link').click();
  assert.equal((await again.calls('openExternalUrl')).length, 1);
  await again.page.locator('#update-check').uncheck();
  await settle(again.page);
  assert.deepEqual(await again.calls('setUpdateCheckEnabled'), [[false]]);
  assert.match(await again.page.locator('.about .status-line').textContent(), /off/);
});

test('a module that describes no parameters gets a clear notice, not a broken page', async () => {
  const r = await open({ answers: Object.assign(h.loadAnswers(), { parameterObjects: [] }) });
  assert.match(await r.page.locator('.load-error').textContent(), /did not describe its parameters/);
  assert.equal(await r.page.locator('.ctl').count(), 0);
  assert.deepEqual(r.errors, []);
});

test('a host change made while the page loads is not lost', async () => {
  // The host moves Algorithm and Decay after the page read every value and before it subscribed.
  const r = await open({ scenario: { hostChangesAfter: { getParameterObjects: [[100, 1], [105, 0.9]] } } });
  await settle(r.page);
  assert.equal(await r.page.locator('#algorithm [role=radio][aria-checked=true]').textContent(), 'Convolution');
  assert.equal(await r.page.locator('.ctl[data-param="105"] [role=slider]').getAttribute('aria-valuenow'), '90');
  assert.equal(await r.page.locator('#impulse-panel').isVisible(), true);
  await r.page.evaluate(() => window.__standin.automate(101, 0.25));
  await settle(r.page);
  assert.equal(await r.page.locator('.ctl[data-param="101"] [role=slider]').getAttribute('aria-valuenow'), '25',
               'later changes still arrive');
  assert.deepEqual(r.errors, []);
});

test('a parameter added to the module\'s table gets its control, entry texts and use with no page edit', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pvb-page-'));
  try {
    fs.cpSync(h.env.resources, dir, { recursive: true });
    const file = path.join(dir, 'js', 'parameters.js');
    const row = { id: 600, items: ['Near', 'Mid', 'Far'], key: 'spread', uses: [{ algorithms: [2] }] };
    const script = fs.readFileSync(file, 'utf8').replace(/\n  \];/, `,\n    ${JSON.stringify(row)}\n  ];`);
    assert.match(script, /"key":"spread"/);
    fs.writeFileSync(file, script);
    const recorded = h.loadAnswers();
    const object = JSON.parse(JSON.stringify(byId.get(122)));
    Object.assign(object.info, { id: 600, title: 'Spread', stepCount: 2, defaultNormalizedValue: 0 });
    object.normalized = 0;
    recorded.parameterObjects[600] = object;
    const r = await open({ answers: recorded, resources: dir });
    const ctl = r.page.locator('.ctl[data-param="600"]');
    assert.deepEqual(await menuEntries(r.page, '.ctl[data-param="600"] .menu-button'), row.items);
    for (const [algorithm, used] of [[2, true], [0, false], [7, false]]) {
      await showAlgorithm(r, algorithm);
      assert.equal(await ctl.evaluate((e) => e.classList.contains('unused')), !used, `algorithm ${algorithm}`);
    }
    assert.deepEqual(r.errors, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('"Save as…" asks in the page before it replaces a preset, factory presets included', async () => {
  const r = await open();
  const category = answers.presetList.find((c) => c.category !== 'Custom');
  const existing = category.category + '/' + category.presets[0];
  const dialog = (label) => r.page.locator(`.modal[aria-label="${label}"]`);
  await r.page.locator('#preset-save').click();
  await r.page.locator('#preset-save-name').fill(category.presets[0]);
  await r.page.locator('#preset-save-category').fill(category.category);
  await r.page.keyboard.press('Enter');
  await r.page.waitForSelector('.modal[aria-label="Replace preset"]', { timeout: 10000 });
  assert.match(await dialog('Replace preset').textContent(), new RegExp(existing.replace(/[.]/g, '\\.')));
  assert.equal(await r.page.evaluate(() => document.activeElement.textContent), 'Cancel', 'the safe answer has the focus');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  assert.equal(await dialog('Replace preset').count(), 0);
  assert.equal(await r.page.evaluate(() => document.activeElement.id), 'preset-save-name', 'back to the name');
  assert.deepEqual(await r.calls('savePresetByName'), [], 'nothing saved');

  // The same name in other letter case is the same file on Windows: asked too, then replaced.
  await r.page.locator('#preset-save-name').fill(category.presets[0].toUpperCase());
  await r.page.locator('.modal .primary', { hasText: 'Save' }).click();
  await r.page.waitForSelector('.modal[aria-label="Replace preset"]', { timeout: 10000 });
  await dialog('Replace preset').locator('.danger').click();
  await settle(r.page);
  assert.deepEqual(await r.calls('savePresetByName'), [[category.category + '/' + category.presets[0].toUpperCase()]]);
  assert.equal(await r.page.locator('.modal').count(), 0, 'both dialogs closed');
  assert.deepEqual(r.errors, []);
});

test('dialogs keep Tab inside, take the focus on their first control and give it back', async () => {
  const r = await open();
  const active = () => r.page.evaluate(() => {
    const e = document.activeElement;
    return { id: e.id, text: e.textContent, inModal: !!e.closest('.modal') };
  });
  await r.page.locator('#about-button').click();
  await r.page.waitForSelector('.modal.about');
  assert.equal((await active()).id, 'update-check', 'not the link out of the page');
  const seen = new Set();
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await r.page.keyboard.press(key);
    const a = await active();
    assert.ok(a.inModal, `${key} left the dialog for ${a.id || a.text}`);
    seen.add(a.id || a.text);
  }
  assert.ok(seen.has('product-link') && seen.has('Close'), `every control is reached: ${[...seen]}`);
  await r.page.keyboard.press('Escape');
  assert.equal((await active()).id, 'about-button');

  await r.page.locator('#preset-save').click();
  const order = [];
  for (let i = 0; i < 5; ++i) {
    const a = await active();
    order.push(a.id || a.text);
    await r.page.keyboard.press('Tab');
  }
  assert.deepEqual(order, ['preset-save-name', 'preset-save-category', 'Cancel', 'Save', 'preset-save-name']);
  await r.page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
  assert.ok((await active()).inModal, 'a click beside the dialog leaves the focus in it');
  await r.page.keyboard.press('Escape');
  assert.equal((await active()).id, 'preset-save');
});

test('preset lists: Up, Down, Home and End move, Enter loads, Tab goes between the lists', async () => {
  const r = await open();
  const focused = () => r.page.evaluate(() => {
    const e = document.activeElement;
    return e.dataset.preset || (e.dataset.category ? 'category:' + e.dataset.category : e.id);
  });
  const [first] = answers.presetList;
  const names = first.presets.map((p) => (first.category === 'Custom' ? p : first.category + '/' + p));
  await r.page.locator('#preset-name').click();
  await r.page.waitForSelector('#preset-browser .preset');
  await r.page.locator(`#preset-browser .preset[data-preset="${names[0]}"]`).focus();
  const cases = [['ArrowDown', names[1]], ['End', names[names.length - 1]], ['ArrowDown', names[names.length - 1]],
                 ['Home', names[0]], ['ArrowUp', names[0]], ['ArrowDown', names[1]]];
  for (const [key, expected] of cases) {
    await r.page.keyboard.press(key);
    assert.equal(await focused(), expected, key);
  }
  assert.deepEqual(await r.calls('forwardKeyToHost'), [], 'the list keys stay in the page');
  const stops = await r.page.locator('#preset-browser [tabindex="0"]').evaluateAll((bs) => bs.map((b) => b.textContent));
  assert.equal(stops.length, 2, `one Tab stop per list: ${stops}`);

  await r.page.keyboard.press('Tab');
  assert.equal(await focused(), 'category:' + first.category, 'Tab wraps to the categories');
  await r.page.keyboard.press('ArrowDown');
  const second = answers.presetList[1];
  assert.equal(await focused(), 'category:' + second.category);
  const shown = await r.page.locator('#preset-browser .preset').allTextContents();
  assert.deepEqual(shown, second.presets, 'the category under the focus is shown');
  await r.page.keyboard.press('Shift+Tab');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  const loaded = await r.calls('loadPresetByName');
  assert.equal(loaded.length, 1);
  assert.ok(loaded[0][0].startsWith(second.category + '/'), `Enter loaded ${loaded[0][0]}`);
  assert.equal(await r.page.locator('#preset-browser').count(), 0, 'and closed the list');
});

// Figures of this run, written together to page-figures.json.
const figures = {};
function addFigures(more) {
  Object.assign(figures, more);
  fs.writeFileSync(h.artefact('page-figures.json'), JSON.stringify(figures, null, 1) + '\n');
}

// The smallest text, knob and slider hit height on the page as shown, canvas text included.
function measureSizes(page) {
  return page.evaluate(() => {
    const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    let text = Infinity, where = '';
    const walker = document.createTreeWalker(document.getElementById('app'), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const e = n.parentElement;
      if (!n.textContent.trim() || !e || !visible(e) || e.closest('.visually-hidden')) continue;
      const px = parseFloat(getComputedStyle(e).fontSize);
      if (px < text) { text = px; where = `${e.className || e.tagName} "${n.textContent.trim().slice(0, 20)}"`; }
    }
    let canvasText = Infinity;
    for (const c of document.querySelectorAll('canvas')) {
      const d = window.PVB.plot.drawing(c);
      if (visible(c) && d && d.labels.length) canvasText = Math.min(canvasText, d.fontPx);
    }
    const widths = [...document.querySelectorAll('.knob .dial')].filter(visible).map((e) => e.getBoundingClientRect().width);
    const bars = [...document.querySelectorAll('.slider .bar')].filter(visible).map((e) => e.getBoundingClientRect().height);
    const round = (v) => +v.toFixed(2);
    return { minTextPx: round(text), minTextAt: where, minCanvasTextPx: round(canvasText),
             minKnobPx: round(Math.min(...widths)), minSliderHitPx: round(Math.min(...bars)) };
  });
}

test('text and targets: 11 px text and 48 px knobs at the default size, 9 px text at the smallest, 16 px slider bars', async () => {
  const limits = { '960x560': { text: 9, knob: 0 }, '1240x660': { text: 11, knob: 48 }, '1920x1080': { text: 11, knob: 48 } };
  const sizes = {};
  for (const [key, limit] of Object.entries(limits)) {
    const [width, height] = key.split('x').map(Number);
    const r = await open({ width, height });
    // The Room Designer on, so that its sliders are measured too.
    await r.page.evaluate(() => window.__standin.automate(300, 1));
    await settle(r.page);
    const m = await measureSizes(r.page);
    sizes[key] = m;
    assert.ok(m.minTextPx >= limit.text, `${key}: text of ${m.minTextPx} px at ${m.minTextAt}`);
    assert.ok(m.minCanvasTextPx >= limit.text, `${key}: canvas text of ${m.minCanvasTextPx} px`);
    assert.ok(m.minKnobPx >= limit.knob, `${key}: knobs of ${m.minKnobPx} px`);
    assert.ok(m.minSliderHitPx >= 16, `${key}: slider bars ${m.minSliderHitPx} px tall`);
    await r.page.screenshot({ path: h.artefact(`page-${key}.png`) });
    // Whatever is shortened keeps its whole text in a tooltip, with every algorithm's layout.
    for (let algorithm = 0; algorithm < 8; ++algorithm) {
      await showAlgorithm(r, algorithm);
      const lost = await r.page.evaluate(() => [...document.querySelectorAll('#app *')].filter((e) => {
        if (!e.getClientRects().length || !e.firstChild || e.firstChild.nodeType !== 3) return false;
        if (e.scrollWidth <= e.clientWidth + 1) return false;
        const holder = e.closest('[title]');
        return !holder || !holder.title.includes(e.textContent.trim());
      }).map((e) => `${e.className} "${e.textContent}"`));
      assert.deepEqual(lost, [], `${key}, algorithm ${algorithm}`);
    }
    await r.context.close();
  }
  addFigures({ sizes });
});

test('a long preset name is shortened with its whole name in the tooltip', async () => {
  const r = await open({ width: 960, height: 560 });
  const name = 'Mine/My Vocal Hall with a very long name for a small editor';
  await r.page.locator('#preset-save').click();
  await r.page.locator('#preset-save-name').fill(name.slice(5));
  await r.page.locator('#preset-save-category').fill('Mine');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  const button = r.page.locator('#preset-name');
  assert.equal(await button.getAttribute('title'), name);
  assert.ok(await button.evaluate((b) => b.scrollWidth <= b.clientWidth + 1), 'the button itself is not cut');
  const shown = await button.evaluate((b) => b.firstChild.getBoundingClientRect().width);
  assert.ok(shown > 60, `${shown} px of the name are shown`);
});

test('one layout at every zoom: the root size follows the page\'s CSS size, not the device pixels', async () => {
  const boxes = async (options) => {
    const r = await open(options);
    await settle(r.page);
    const out = await r.page.evaluate(() => ({
      root: parseFloat(getComputedStyle(document.documentElement).fontSize),
      expected: window.PVB.fit.rootPx(innerWidth, innerHeight),
      rects: [...document.querySelectorAll('.panel, .ctl, .top > *')].map((e) => {
        const b = e.getBoundingClientRect();
        return [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)];
      }),
    }));
    await r.context.close();
    return out;
  };
  for (const [width, height] of [[960, 560], [1240, 660], [1920, 1080]]) {
    const plain = await boxes({ width, height });
    assert.ok(Math.abs(plain.root - plain.expected) < 0.02, `${width} x ${height}: root ${plain.root}, not ${plain.expected}`);
    for (const deviceScaleFactor of [1.5, 2]) {
      const zoomed = await boxes({ width, height, deviceScaleFactor });
      assert.deepEqual(zoomed.rects, plain.rects, `${width} x ${height} at ${deviceScaleFactor}`);
    }
  }
});

test('plot labels neither collide nor leave their canvas; curves keep off them', async () => {
  const cases = [
    { algorithm: 2, designer: 1 }, { algorithm: 7, builtin: 0 }, { algorithm: 6 }, { algorithm: 0, designer: 1 },
  ];
  for (const [width, height] of [[960, 560], [1240, 660], [1920, 1080]]) {
    const r = await open({ width, height });
    for (const c of cases) {
      await r.page.evaluate((c) => {
        if (c.builtin !== undefined) window.__standin.state.selection = { kind: 1, builtin: c.builtin, path: '' };
        window.__standin.automate(300, c.designer || 0);
        window.__standin.automate(100, c.algorithm / 7);
      }, c);
      await settle(r.page);
      const problems = await r.page.evaluate(() => {
        const out = [];
        const { plot } = window.PVB;
        for (const canvas of document.querySelectorAll('canvas')) {
          if (!canvas.getClientRects().length) continue;
          const d = plot.drawing(canvas);
          d.labels.forEach((a, i) => {
            if (a.left < -0.5 || a.top < -0.5 || a.right > d.width + 0.5 || a.bottom > d.height + 0.5) out.push(`${canvas.id}: "${a.text}" cut`);
            for (const b of d.labels.slice(i + 1)) if (plot.overlaps(a, b)) out.push(`${canvas.id}: "${a.text}" on "${b.text}"`);
            for (const area of d.areas) if (plot.overlaps(a, area)) out.push(`${canvas.id}: "${a.text}" over the ${area.name}`);
          });
        }
        const texts = (id) => plot.drawing(id).labels.map((l) => l.text);
        for (const t of ['predelay', '20', '20k']) if (!texts('decay-view').includes(t)) out.push(`decay view without "${t}"`);
        for (const t of ['IN', 'OUT', 'GR', 'L', 'R']) if (!texts('meters').includes(t)) out.push(`meters without "${t}"`);
        if (document.getElementById('room-view').getClientRects().length) {
          for (const t of ['front', 'L', 'R', 'ms']) if (!texts('room-view').includes(t)) out.push(`room view without "${t}"`);
        }
        return out;
      });
      assert.deepEqual(problems, [], `${width} x ${height}, ${JSON.stringify(c)}`);
    }
    await r.context.close();
  }
});

test('the meters stay inside their canvas and the GR bar shows a 6 dB reduction', async () => {
  for (const [width, height] of [[960, 560], [1240, 660], [1920, 1080]]) {
    const r = await open({ width, height, scenario: { meters: { gr: 6, sg: [6, 6, 6] } } });
    await until(r.page, 'the meters to write a reduction',
                () => window.PVB.meters.geometry.gr && window.PVB.plot.drawing('meters').labels.some((l) => /^\d\.\d$/.test(l.text) && Number(l.text) > 0));
    await settle(r.page);
    const g = await r.page.evaluate(() => JSON.parse(JSON.stringify(window.PVB.meters.geometry)));
    for (const b of [...g.bars, g.gr]) assert.ok(b.x >= 0 && b.x + b.w <= g.width, `${width}: bar at ${b.x} + ${b.w} in ${g.width}`);
    // The top quarter of the GR bar (6 of 24 dB) is filled.
    const filled = await r.page.locator('#meters').evaluate((canvas, g) => {
      const k = canvas.width / g.width;
      const x = Math.ceil(g.gr.x * k) + 1, w = Math.max(1, Math.floor(g.gr.w * k) - 2);
      const y = Math.ceil(g.gr.top * k) + 1, hh = Math.floor((g.gr.bottom - g.gr.top) * k * 0.2);
      const d = canvas.getContext('2d').getImageData(x, y, w, hh).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - 88) < 30 && Math.abs(d[i + 1] - 183) < 30 && Math.abs(d[i + 2] - 216) < 30) n++;
      return n / (w * hh);
    }, g);
    assert.ok(filled > 0.9, `${width}: ${filled} of the GR bar's top filled`);
    const texts = await r.page.evaluate(() => window.PVB.plot.drawing('meters').labels.map((l) => l.text));
    // The held amount falls between answers, so a loaded machine may read it a little below 6 dB.
    assert.ok(texts.some((t) => /^\d\.\d$/.test(t) && Number(t) > 0 && Number(t) <= 6), `the amount is written: ${texts}`);
    await r.context.close();
  }
});

test('the impulse panel follows "getImpulseInfo" and marks the built-in in use', async () => {
  const r = await open();
  // The host restores a state with a built-in selected; no meter block reports it.
  await r.page.evaluate(() => { window.__standin.state.selection = { kind: 1, builtin: 0, path: '' }; });
  await showAlgorithm(r, 7);
  await r.page.waitForFunction(() => /Loaded/.test(document.querySelector('.impulse-info').textContent), null, { timeout: 10000 });
  const info = await r.page.locator('.impulse-info').textContent();
  assert.match(info, new RegExp(answers.impulseInfo.builtin0.name.replace(/[.]/g, '\\.')));
  const entry = r.page.locator('#impulse [data-builtin="0"]');
  assert.equal(await entry.getAttribute('aria-checked'), 'true');
  assert.equal(await entry.locator('.in-use').textContent(), 'in use');
  assert.equal(await r.page.locator('#impulse .in-use').count(), 1);
  // Changed again behind the page's back while the panel is shown: it follows within its poll.
  await r.page.evaluate(() => { window.__standin.state.selection = { kind: 1, builtin: 2, path: '' }; });
  await r.page.waitForFunction(() => document.querySelector('#impulse [data-builtin="2"]').getAttribute('aria-checked') === 'true',
                               null, { timeout: 3000 });
});

test('menus are drawn by the page and work from the keyboard', async () => {
  const r = await open();
  await r.page.evaluate(() => window.__standin.automate(300, 1));
  await settle(r.page);
  assert.equal(await r.page.locator('select').count(), 0, 'no native menus');
  const button = r.page.locator('.ctl[data-param="309"] .menu-button');
  await button.focus();
  await r.clear();
  await r.page.keyboard.press('Enter');
  const list = r.page.locator('.menu-list');
  assert.equal(await list.isVisible(), true);
  assert.ok(await list.evaluate((l) => l.contains(document.activeElement)), 'the list has the focus');
  const labelPx = await r.page.locator('.ctl[data-param="309"] .label').evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
  const listPx = await list.locator('[role=option]').first().evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
  assert.ok(listPx >= labelPx && listPx <= labelPx * 1.15, `entries at ${listPx} px beside labels at ${labelPx} px`);
  await r.page.keyboard.press('ArrowDown');
  await r.page.keyboard.press('ArrowDown');
  await r.page.keyboard.press('Enter');
  await settle(r.page);
  const start = answers.parameterObjects[309].info.defaultNormalizedValue * 7;
  assertGesture(await r.sequence([309]), 309);
  assert.equal(await r.page.evaluate(() => window.__standin.normalized(309)), (Math.round(start) + 2) / 7);
  assert.equal(await list.count(), 0, 'closed after the choice');
  assert.equal(await r.page.evaluate(() => document.activeElement.closest('.ctl').dataset.param), '309', 'focus back on the menu');
  await r.clear();
  await r.page.keyboard.press('ArrowUp');
  await r.page.keyboard.press('End');
  await r.page.keyboard.press('Escape');
  assert.equal(await list.count(), 0);
  assert.deepEqual(await r.sequence([309]), [], 'Escape changes nothing');
  assert.deepEqual(await r.calls('forwardKeyToHost'), [], 'the menu keys stay in the page');
});

test('Tab follows the layout: Mix and Decay before the Room Designer, dimmed controls skipped', async () => {
  const r = await open();
  await r.page.evaluate(() => window.__standin.automate(300, 1));
  await settle(r.page);
  await r.page.locator('#preset-delete').evaluate((b) => { b.disabled = false; b.focus(); b.disabled = true; });
  await r.page.locator('#about-button').focus();
  const order = [];
  for (let i = 0; i < 60; ++i) {
    await r.page.keyboard.press('Tab');
    const at = await r.page.evaluate(() => {
      const c = document.activeElement && document.activeElement.closest('.ctl');
      return c ? { id: Number(c.dataset.param), unused: c.classList.contains('unused') } : null;
    });
    if (at) order.push(at);
  }
  const ids = order.map((o) => o.id);
  assert.deepEqual(order.filter((o) => o.unused), [], 'no dimmed control takes the focus');
  assert.ok(ids.indexOf(101) >= 0 && ids.indexOf(101) < ids.indexOf(105) && ids.indexOf(105) < ids.indexOf(300), `order ${ids}`);
  assert.equal(ids[ids.indexOf(101) + 1], 105, 'Decay right after Mix');
});

test('the Room Designer says when Early Level leaves it silent', async () => {
  const r = await open();
  const hint = r.page.locator('#room-hint');
  assert.equal(await hint.isVisible(), false, 'nothing to say while the Designer is off');
  await r.page.evaluate(() => window.__standin.automate(300, 1));
  await settle(r.page);
  assert.equal(await hint.isVisible(), true);
  assert.match(await hint.textContent(), /Early Level is at -60\.0 dB/);
  await r.page.evaluate(() => window.__standin.automate(114, 0.8));
  await settle(r.page);
  assert.equal(await hint.isVisible(), false, 'gone once the reflections are heard');
});

test('the update notice keeps its title on one line and long notes readable', async () => {
  if (!answers.updateStatus) return;
  const notes = 'Faster convolution, a new hall, fixes for the Room Designer and a long list of smaller changes. '.repeat(4).trim();
  const r = await open({ width: 960, height: 560, scenario: { updateNotes: notes } });
  await r.page.waitForSelector('#update-notice:not([hidden])');
  const title = r.page.locator('#update-notice strong');
  const lines = await title.evaluate((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight || '0') || 1));
  assert.equal(await title.evaluate((e) => e.getClientRects().length), 1);
  assert.ok(lines <= 1, `title on ${lines} lines`);
  assert.equal(await title.evaluate((e) => e.scrollWidth <= e.clientWidth + 1), true, 'title not cut');
  const button = r.page.locator('#update-notes');
  assert.equal(await button.getAttribute('title'), notes);
  await button.click();
  assert.equal(await r.page.locator('.modal .update-notes').textContent(), notes);
  await r.page.keyboard.press('Escape');
});
