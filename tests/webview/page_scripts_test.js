// Runs the page-wide and per-function scripts in a fresh JavaScript context with a stub
// window.chrome.webview.postMessage, hands the posted messages to the plug-in's side (the peer
// program given as the first argument) and runs its reply scripts in the same context.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const vm = require('node:vm');

const peer = process.argv[2];

function runPeer(messages) {
  const r = spawnSync(peer, [], { input: messages.map((m) => m + '\n').join(''), encoding: 'utf8' });
  assert.equal(r.status, 0, `peer failed: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

async function settled(promise) {
  const pending = Symbol('pending');
  const tick = new Promise((resolve) => setImmediate(() => resolve(pending)));
  const value = await Promise.race([promise, tick]);
  return value === pending ? { pending: true } : { value };
}

async function main() {
  const { init } = runPeer([]);
  assert.equal(init[0], 'window.external={invoke:s=>window.chrome.webview.postMessage(s)}');

  const context = vm.createContext({});
  vm.runInContext('var window = globalThis; var posted = [];' +
                  'window.chrome = {webview: {postMessage: function(m) { posted.push(m); }}};', context);
  for (const script of init) vm.runInContext(script, context);
  const window = vm.runInContext('window', context);
  const posted = vm.runInContext('posted', context);

  for (const name of ['add', 'echo', 'greet', 'nothing', 'broken']) {
    assert.equal(typeof window[name], 'function', name);
  }
  assert.equal(typeof window.missing, 'undefined');
  assert.throws(() => vm.runInContext('window.missing()', context), (e) => e.name === 'TypeError');
  assert.equal(window._rpc.nextSeq, 1);

  const calls = [
    { promise: window.add(2, 3), message: '{"id":1,"method":"add","params":[2,3]}', result: '5' },
    { promise: window.echo(), message: '{"id":2,"method":"echo","params":[]}', result: '[]' },
    { promise: window.greet('x'), message: '{"id":3,"method":"greet","params":["x"]}', result: '"café"' },
    { promise: window.nothing(), message: '{"id":4,"method":"nothing","params":[]}', result: 'null' },
    // A result that cannot be sent as UTF-8 still settles the call, with null.
    { promise: window.broken(), message: '{"id":5,"method":"broken","params":[]}', result: 'null' },
    {
      promise: window.echo({ b: 1, a: 'é' }, null),
      message: '{"id":6,"method":"echo","params":[{"b":1,"a":"é"},null]}',
      result: '[{"a":"é","b":1},null]',
    },
    // JSON.stringify writes a lone surrogate as an escape; it arrives as U+FFFD.
    {
      promise: window.echo('a\ud800'),
      message: '{"id":7,"method":"echo","params":["a\\ud800"]}',
      result: '["a\ufffd"]',
    },
  ];
  assert.equal(posted.length, calls.length);
  calls.forEach((c, i) => {
    assert.equal(typeof posted[i], 'string');
    assert.equal(posted[i], c.message);
    assert.equal(typeof window._rpc[i + 1].resolve, 'function');
    assert.equal(typeof window._rpc[i + 1].reject, 'function');
  });
  assert.equal(window._rpc.nextSeq, calls.length + 1);

  const { replies } = runPeer([...posted]);
  assert.equal(replies.length, calls.length);
  for (let i = 0; i < calls.length; ++i) {
    const c = calls[i];
    if (c.result === undefined) {
      assert.deepEqual(replies[i], [], c.message);
    } else {
      assert.equal(replies[i].length, 1, c.message);
      vm.runInContext(replies[i][0], context);
    }
  }
  for (let i = 0; i < calls.length; ++i) {
    const c = calls[i];
    const outcome = await settled(c.promise);
    if (c.result === undefined) {
      assert.ok(outcome.pending, `${c.message} stays pending`);
      assert.ok(window._rpc[i + 1] !== undefined, `${c.message} keeps its entry`);
    } else {
      assert.ok(!outcome.pending, `${c.message} resolves`);
      assert.equal(JSON.stringify(outcome.value), c.result, c.message);
      assert.equal(window._rpc[i + 1], undefined, `${c.message} entry removed`);
    }
  }

  // A message the host does not answer (unbound name) leaves the promise pending.
  const { replies: none } = runPeer(['{"id":8,"method":"missing","params":[]}', 'not json']);
  assert.deepEqual(none, [[], []]);
  console.log('page scripts: ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
