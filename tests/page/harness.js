// Opens the installed page in headless Chromium with the stand-in bridge.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { standinSource } = require('./standin');

const env = {
  resources: process.env.PVB_PAGE_RESOURCES,
  answers: process.env.PVB_PAGE_ANSWERS,
  artefacts: process.env.PVB_PAGE_ARTEFACTS,
  chromium: process.env.PVB_CHROMIUM || '/usr/bin/chromium',
};

function loadAnswers() { return JSON.parse(fs.readFileSync(env.answers, 'utf8')); }

async function launch() {
  return chromium.launch({ executablePath: env.chromium, args: ['--no-sandbox', '--disable-gpu'] });
}

// A fresh page of the given logical size, ready when the page says so.
async function openPage(browser, { width = 1240, height = 660, deviceScaleFactor = 1, scenario = {}, answers = loadAnswers(), resources = env.resources } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.addInitScript({ content: standinSource(answers, scenario) });
  await page.goto(pathToFileURL(path.join(resources, 'index.html')).href);
  await page.waitForSelector('#app[data-ready="true"]', { timeout: 10000 });
  return { page, context, errors, requests, answers };
}

function artefact(name) {
  fs.mkdirSync(env.artefacts, { recursive: true });
  return path.join(env.artefacts, name);
}

module.exports = { env, launch, openPage, loadAnswers, artefact };
