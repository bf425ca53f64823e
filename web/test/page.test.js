// The page in headless Chromium, opened from disk and given files through its file input; its
// outputs are checked against the native command's (MODEMVOICE) for the same inputs.
//   MODEMVOICE=build/modemvoice PAGE=build-web/index.html node --test web/test/page.test.js
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const http = require('http');
const { chromium } = require('playwright-core');
const fflate = require('fflate');
const { speech, wavFile, wavSamples, snr, bestCorrelation, largestDifference } = require('./support/audio');

const ROOT = path.resolve(__dirname, '..', '..');
const COMMAND = path.resolve(process.env.MODEMVOICE || path.join(ROOT, 'build', 'modemvoice'));
const PAGE = path.resolve(process.env.PAGE || path.join(ROOT, 'build-web', 'index.html'));
const SCREENSHOT = process.env.SCREENSHOT || path.join(ROOT, 'build-web-obj', 'screenshot.png');
const PAGE_URL = `file://${PAGE}`;
const PAGE_FOLDER = `file://${path.dirname(PAGE)}/`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'modemvoice-web-'));
const file = (name) => path.join(work, name);

function command(...args) {
  return spawnSync(COMMAND, args, { encoding: 'utf8' });
}

function commandOk(...args) {
  const run = command(...args);
  assert.equal(run.status, 0, `modemvoice ${args.join(' ')}: ${run.stderr}`);
  return run;
}

// The reason the command gives for FILE, without its "modemvoice: FILE: " in front.
function reason(run, name) {
  return run.stderr.trim().replace(`modemvoice: ${name}: `, '');
}

// Chromium from PATH (or CHROMIUM), with a new empty profile and no background traffic.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

let browser;
test.before(async () => {
  browser = await chromium.launchPersistentContext(fs.mkdtempSync(file('profile-')), {
    executablePath: chromiumPath(),
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1100, height: 900 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});
test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A fresh page with every request it makes recorded.
async function openPage(url = PAGE_URL) {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true',
    await page.locator('#all-status').innerText());
  return { page, requests, errors };
}

async function giveFiles(page, paths) {
  await page.setInputFiles('#files', paths);
  await page.evaluate(() => window.modemvoiceSettled());
}

function row(page, name) {
  return page.locator('li.file', { has: page.locator('h3', { hasText: name }) });
}

// What clicking `target` downloads: [file name, bytes]. A new reason shown in the page instead
// fails at once.
async function downloadBy(page, target, press) {
  const before = await page.locator('.error:not(:empty)').count();
  const refused = page.waitForFunction((count) => {
    const now = Array.from(document.querySelectorAll('.error')).filter((e) => e.textContent);
    return now.length > count && now[now.length - 1].textContent;
  }, before, { timeout: 0 })
    .then(async (handle) => { throw new Error(`the page says: ${await handle.jsonValue()}`); });
  const [download] = await Promise.race([Promise.all([
    page.waitForEvent('download', { timeout: 120000 }),
    press ? target.press('Enter') : target.click(),
  ]), refused]);
  refused.catch(() => {});
  return [download.suggestedFilename(), fs.readFileSync(await download.path())];
}

async function chooseModem(page, modem, compression, rate) {
  await page.selectOption('#modem', modem);
  await page.selectOption('#compression', String(compression));
  await page.selectOption('#rate', rate ? String(rate) : '');
}

// Synthetic speech as a WAV at `rate` with `channels`, written once per name.
function source(name, rate, channels, seconds = 2.5) {
  const target = file(name);
  if (!fs.existsSync(target)) fs.writeFileSync(target, wavFile(speech(rate, channels, seconds), rate, channels));
  return target;
}

// The command's words for each modem's codings, keyed "modem-compression": the word its demo
// names the coding's files with ("zyxel2864-adpcm4.rmd") and the coding's name that its info
// reads in each of them ("4-bit ZyXEL ADPCM").
function commandCodings() {
  const folder = file('demo');
  commandOk('demo', folder);
  const rmds = fs.readdirSync(folder).filter((n) => n.endsWith('.rmd')).map((n) => path.join(folder, n));
  const codings = new Map();
  for (const line of commandOk('info', '--json', ...rmds).stdout.trim().split('\n')) {
    const info = JSON.parse(line);
    const word = path.basename(info.file, '.rmd').slice(info.modem_option.length + 1);
    codings.set(`${info.modem_option}-${info.compression}`, { name: info.codec, word });
  }
  return codings;
}

// The cases that stand for every modem: each modem of the engine's table, which the page's
// module reads and builds its choices from, with each compression it takes, the header name
// the table gives it and the coding (`coding`: name and word) as the command names it. A modem
// that takes one rate is at that rate; one that takes several is at those other than its
// default, taken from the ends inwards (lowest, highest, next lowest...), one per compression,
// and that rate is chosen (`chosen`) in the page and given to the command.
let modemCases;
async function modems() {
  if (modemCases) return modemCases;
  const { page } = await openPage();
  const table = await page.evaluate(() => window.modemvoiceCall('modems', {}));
  assert.deepEqual(await page.locator('#modem option').evaluateAll((options) => options.map((o) => o.value)),
    table.map((m) => m.word), 'the page offers the modems of its table');
  // Each compression is offered with the name the command gives its coding.
  const codings = commandCodings();
  assert.equal(codings.size, table.reduce((n, m) => n + m.compressions.length, 0));
  for (const m of table) {
    await page.selectOption('#modem', m.word);
    assert.deepEqual(await page.locator('#compression option').allInnerTexts(),
      m.compressions.map((c) => `${c} (${codings.get(`${m.word}-${c}`).name})`));
  }
  await page.close();
  modemCases = table.flatMap((m) => {
    const others = m.rates.filter((r) => r !== m.default_rate);
    const turns = [];
    while (others.length) turns.push(turns.length % 2 ? others.pop() : others.shift());
    return m.compressions.map((compression, i) => {
      const rate = turns.length ? turns[i % turns.length] : m.default_rate;
      return { modem: m.word, compression, rate, name: m.name, chosen: m.rates.length > 1 ? rate : null,
        coding: codings.get(`${m.word}-${compression}`) };
    });
  });
  assert.ok(modemCases.some((m) => m.chosen), 'no modem of the table takes several rates');
  return modemCases;
}
const label = (m) => `${m.modem}-${m.compression}-${m.rate}`;
// The name the page gives a greeting made from NAME: the modem and the coding it is for, in the
// words of the command's demo files.
const greetingName = (name, m) => `${name.replace(/\.[^.]*$/, '')}-${m.modem}-${m.coding.word}.rmd`;

test('the WAV offered for each modem recording is the command\'s, byte for byte', async () => {
  // The last recording is long enough for its WAV (2.2 MB) to span several of the pieces in
  // which the module hands an output over.
  const cases = await modems();
  const recordings = cases.map((m, index) => {
    const rmd = file(`message-${label(m)}.rmd`);
    const seconds = index === cases.length - 1 ? 100 : 2.5;
    commandOk('convert', source(`speech-${m.rate}-${seconds}s.wav`, m.rate, 1, seconds), rmd,
      '--modem', m.modem, '--compression', String(m.compression));
    const wav = file(`message-${label(m)}.command.wav`);
    commandOk('convert', rmd, wav, '--wav-bits', '16');
    return { ...m, rmd, wav };
  });
  const { page, errors } = await openPage();
  await giveFiles(page, recordings.map((r) => r.rmd));
  for (const recording of recordings) {
    const entry = row(page, path.basename(recording.rmd));
    assert.match(await entry.locator('.facts').innerText(), new RegExp(recording.name));
    const [name, bytes] = await downloadBy(page, entry.locator('a.wav'));
    assert.equal(name, path.basename(recording.rmd, '.rmd') + '.wav');
    assert.ok(bytes.equals(fs.readFileSync(recording.wav)), `${label(recording)}: WAV differs`);
    // The player plays it: the browser reads its length from the WAV.
    const { rate, samples } = wavSamples(bytes);
    const duration = await entry.locator('audio').evaluate((audio) => new Promise((resolve) => {
      if (audio.readyState >= 1) resolve(audio.duration);
      audio.addEventListener('loadedmetadata', () => resolve(audio.duration));
      audio.addEventListener('error', () => resolve(-1));
    }));
    assert.ok(Math.abs(duration - samples.length / rate) < 0.01, `${label(recording)}: ${duration} s`);
    // Progress came from the engine, counted in frames.
    assert.ok(await entry.locator('progress').evaluate((bar) => bar.max) > 1, 'progress');
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('an hour of RMD becomes a WAV with the module holding at most 32 MB more than at its start', async (t) => {
  // An hour of 4-bit ZyXEL data at 9600 Hz: 17 MB in, 69 MB of WAV out.
  const hour = file('hour.wav');
  execFileSync('sox', ['-n', '-r', '9600', '-c', '1', '-b', '16', hour, 'synth', '3600',
    'pinknoise', 'vol', '0.3']);
  const rmd = file('hour.rmd');
  commandOk('convert', hour, rmd, '--modem', 'zyxel1496', '--compression', '4');
  fs.rmSync(hour);
  const { page, errors } = await openPage();
  const memory = () => page.evaluate(() => window.modemvoiceCall('memory', {}));
  const baseline = await memory();
  await giveFiles(page, [rmd]);
  const peak = await memory();
  const [, bytes] = await downloadBy(page, row(page, 'hour.rmd').locator('a.wav'));
  const size = bytes.length;
  commandOk('convert', rmd, file('hour.command.wav'), '--wav-bits', '16');
  assert.ok(bytes.equals(fs.readFileSync(file('hour.command.wav'))), 'the WAV differs');
  fs.rmSync(file('hour.command.wav'));
  t.diagnostic(`an hour of 4-bit ZyXEL RMD (${fs.statSync(rmd).size} bytes) to a ${size}-byte WAV: ` +
    `the module's memory ${baseline.size} bytes at its start, ${peak.size} at its peak; ` +
    `its heap grew by ${peak.heap - baseline.heap} bytes`);
  assert.ok(peak.size - baseline.size <= 32 * 1024 * 1024, `the module grew by ${peak.size - baseline.size} bytes`);
  assert.ok(peak.heap - baseline.heap <= 32 * 1024 * 1024, `its heap grew by ${peak.heap - baseline.heap} bytes`);
  assert.deepEqual(errors, []);
  await page.close();
  fs.rmSync(rmd);
});

test('a greeting from a WAV at the modem\'s rate is the command\'s RMD, byte for byte', async () => {
  const { page } = await openPage();
  for (const m of await modems()) {
    const wav = source(`speech-${m.rate}.wav`, m.rate, 1);
    const expected = file(`greeting-${label(m)}.command.rmd`);
    commandOk('convert', wav, expected, '--modem', m.modem, '--compression', String(m.compression));
    await chooseModem(page, m.modem, m.compression, m.chosen);
    await giveFiles(page, [wav]);
    // The keyboard works the page: the greeting's button answers Enter.
    const [name, bytes] = await downloadBy(page,
      row(page, path.basename(wav)).last().getByRole('button', { name: 'Make a greeting (RMD)' }),
      true);
    assert.equal(name, greetingName(path.basename(wav), m));
    assert.equal(await row(page, path.basename(wav)).last().locator('a.rmd').innerText(),
      `Download ${name} (${m.name}, ${m.coding.name})`);
    assert.ok(bytes.equals(fs.readFileSync(expected)), `${label(m)}: RMD differs`);
  }
  await page.close();
});

test('each quality of a greeting is the command\'s, byte for byte', async () => {
  const { page } = await openPage();
  // The engine's default is chosen, and its levels offered.
  assert.equal(await page.inputValue('#quality'), 'good');
  assert.deepEqual(await page.locator('#quality option').allInnerTexts(), ['standard', 'good', 'best']);
  // US Robotics GSM's best is the searching frame coder's, the same frames in the page.
  for (const m of await modems()) {
    const wav = source(`speech-${m.rate}.wav`, m.rate, 1);
    for (const quality of ['standard', 'best']) {
      const expected = file(`greeting-${label(m)}-${quality}.command.rmd`);
      commandOk('convert', wav, expected, '--modem', m.modem, '--compression', String(m.compression),
        '--quality', quality);
      await chooseModem(page, m.modem, m.compression, m.chosen);
      await page.selectOption('#quality', quality);
      await giveFiles(page, [wav]);
      const [, bytes] = await downloadBy(page,
        row(page, path.basename(wav)).last().getByRole('button', { name: 'Make a greeting (RMD)' }));
      assert.ok(bytes.equals(fs.readFileSync(expected)), `${label(m)} ${quality}: RMD differs`);
    }
  }
  await page.close();
});

test('WAVs of every form make the command\'s greeting', async () => {
  // A-law (which the library reads), and through libsndfile 24-bit and float samples in
  // WAVE_FORMAT_EXTENSIBLE (which sox writes above 16 bits).
  const wav = source('speech-8000.wav', 8000, 1);
  const forms = [['a-law', ['-e', 'a-law']], ['24-bit', ['-b', '24']],
    ['float', ['-e', 'floating-point', '-b', '32']]];
  const { page } = await openPage();
  await chooseModem(page, 'usr', 1);
  for (const [form, options] of forms) {
    const input = file(`speech-${form}.wav`);
    execFileSync('sox', [wav, ...options, input]);
    const expected = file(`speech-${form}.command.rmd`);
    commandOk('convert', input, expected, '--modem', 'usr');
    await giveFiles(page, [input]);
    const [, bytes] = await downloadBy(page,
      row(page, path.basename(input)).getByRole('button', { name: 'Make a greeting (RMD)' }));
    assert.ok(bytes.equals(fs.readFileSync(expected)), `${form}: RMD differs`);
  }
  await page.close();
});

// The samples of an RMD as the command decodes them.
function decoded(rmd) {
  const wav = `${rmd}.wav`;
  commandOk('convert', rmd, wav, '--wav-bits', '16');
  return wavSamples(fs.readFileSync(wav));
}

// The engine resamples with libsoxr at its high quality, stated as 20-bit precision: the page's
// samples must lie within 2^-20 of full scale of the command's.
const RESAMPLER_PRECISION = 2 ** -20;

test('a greeting that needs resampling is the command\'s within the resampler\'s accuracy', async (t) => {
  const wav = source('speech-44100-stereo.wav', 44100, 2);
  const { page } = await openPage();
  // The resampled samples themselves, before any modem coding, as 32-bit WAVs.
  const resampled = await page.evaluate(async (bytes) => {
    const result = await window.modemvoiceCall('convert', { name: 'speech.wav',
      bytes: new Uint8Array(bytes), options: { to: 'wav', rate: 8000, bits: 32 } });
    return result.bytes ? Array.from(result.bytes) : result.status.message;
  }, Array.from(fs.readFileSync(wav)));
  assert.ok(Array.isArray(resampled), resampled);
  commandOk('convert', wav, file('resampled.command.wav'), '--rate', '8000', '--wav-bits', '32');
  const ours = wavSamples(Buffer.from(resampled));
  const theirs = wavSamples(fs.readFileSync(file('resampled.command.wav')));
  assert.equal(ours.rate, 8000);
  assert.equal(ours.samples.length, theirs.samples.length);
  const largest = largestDifference(theirs.samples, ours.samples);
  assert.ok(largest <= RESAMPLER_PRECISION, `resampled samples differ by up to ${largest}`);
  t.diagnostic(`resampled 44100 Hz stereo to 8000 Hz: samples differ by up to ${largest.toExponential(2)} of full scale`);

  // What the modem coders are given: the mono 16-bit samples of the fitted greeting. Rounded
  // to 16 bits, a difference within the resampler's precision moves a sample by one step at
  // most, and only where it lies next to half a step.
  const fitted = await page.evaluate(async (bytes) => {
    const result = await window.modemvoiceCall('convert', { name: 'speech.wav',
      bytes: new Uint8Array(bytes), options: { to: 'wav', rate: 8000, bits: 16, mono: 1 } });
    return result.bytes ? Array.from(result.bytes) : result.status.message;
  }, Array.from(fs.readFileSync(wav)));
  assert.ok(Array.isArray(fitted), fitted);
  commandOk('convert', wav, file('fitted.command.wav'), '--rate', '8000', '--wav-bits', '16', '--mono');
  const page16 = wavSamples(Buffer.from(fitted)).samples;
  const command16 = wavSamples(fs.readFileSync(file('fitted.command.wav'))).samples;
  assert.equal(page16.length, command16.length);
  let moved = 0;
  for (let i = 0; i < page16.length; i++) {
    const steps = Math.abs(page16[i] - command16[i]) * 32768;
    assert.ok(steps === 0 || steps === 1, `sample ${i} differs by ${steps} steps`);
    moved += steps;
  }
  // A difference of 2^-20 crosses a rounding boundary of 16 bits in about 2 * 2^-20 / 2^-15
  // of the samples: 6 %; the measured share is far below that bound.
  assert.ok(moved / page16.length <= 2 * RESAMPLER_PRECISION * 32768, `${moved} samples moved`);
  t.diagnostic(`16-bit fitted samples: ${moved} of ${page16.length} (${(100 * moved / page16.length).toFixed(3)} %) one step apart`);

  // The greetings: the same header, and bytes that differ only where a coder's decision lies
  // within that difference: the decoded greetings agree at 40 dB, and the page's keeps the
  // fitted samples as well as the command's (within 0.5 dB). At 2 bits a decision taken the
  // other way leaves the decoder on another path for long (21 dB apart, measured), where only
  // the second holds.
  for (const m of await modems()) {
    const expected = file(`resampled-${label(m)}.command.rmd`);
    commandOk('convert', wav, expected, '--modem', m.modem, '--compression', String(m.compression));
    await chooseModem(page, m.modem, m.compression);
    await giveFiles(page, [wav]);
    const entry = row(page, path.basename(wav)).last();
    const [, bytes] = await downloadBy(page, entry.getByRole('button', { name: 'Make a greeting (RMD)' }));
    assert.match(await entry.locator('.notes').innerText(), /resampled 44100 Hz stereo/);
    const got = file(`resampled-${label(m)}.page.rmd`);
    fs.writeFileSync(got, bytes);
    const reference = fs.readFileSync(expected);
    assert.ok(bytes.subarray(0, 32).equals(reference.subarray(0, 32)), 'header');
    assert.equal(bytes.length, reference.length);
    t.diagnostic(`${label(m)} greeting: ${bytes.equals(reference) ? 'the same bytes' : 'bytes differ'}`);
    if (!bytes.equals(reference)) {
      const ours = decoded(got);
      const theirs = decoded(expected);
      const ratio = snr(theirs.samples, ours.samples);
      if (m.coding.word !== 'adpcm2') {
        assert.ok(ratio >= 40, `${label(m)}: the decoded greetings differ at ${ratio.toFixed(1)} dB`);
      }
      const fitted = file(`resampled-${theirs.rate}.command.wav`);
      commandOk('convert', wav, fitted, '--rate', String(theirs.rate), '--mono', '--wav-bits', '16');
      const original = wavSamples(fs.readFileSync(fitted)).samples;
      const kept = [snr(original, ours.samples), snr(original, theirs.samples)];
      assert.ok(kept[0] >= kept[1] - 0.5, `${label(m)}: the page's keeps ${kept[0].toFixed(2)} dB, the command's ${kept[1].toFixed(2)} dB`);
      t.diagnostic(`${label(m)}: the decoded greetings ${ratio.toFixed(1)} dB apart; each keeps ${kept[0].toFixed(2)} and ${kept[1].toFixed(2)} dB of the fitted samples`);
    }
  }
  await page.close();
});

test('audio the browser decodes (MP3 at 44.1 kHz) becomes a greeting for each modem', async () => {
  const wav = source('speech-44100-stereo.wav', 44100, 2);
  const mp3 = file('speech.mp3');
  execFileSync('lame', ['--quiet', '-b', '128', wav, mp3]);
  const { page } = await openPage();
  await giveFiles(page, [mp3]);
  const entry = row(page, 'speech.mp3');
  assert.match(await entry.locator('.facts').innerText(), /decoded by the browser/);
  for (const m of await modems()) {
    await chooseModem(page, m.modem, m.compression, m.chosen);
    // The greeting made for the modem before is no longer offered.
    assert.equal(await entry.locator('a.rmd').count(), 0);
    const [name, bytes] = await downloadBy(page, entry.getByRole('button', { name: 'Make a greeting (RMD)' }));
    assert.equal(name, greetingName('speech.mp3', m));
    const got = file(`mp3-${label(m)}.rmd`);
    fs.writeFileSync(got, bytes);
    const info = JSON.parse(commandOk('info', '--json', got).stdout.split('\n')[0]);
    assert.equal(info.modem, m.name);
    assert.equal(info.compression, m.compression);
    // The same speech as the command's greeting from the WAV the MP3 was made from, up to the
    // MP3 coder's delay.
    const reference = file(`mp3-${label(m)}.command.rmd`);
    commandOk('convert', wav, reference, '--modem', m.modem, '--compression', String(m.compression),
      ...(m.chosen ? ['--rate', String(m.chosen)] : []));
    const a = decoded(reference);
    const b = decoded(got);
    assert.equal(b.rate, a.rate);
    assert.ok(Math.abs(b.samples.length - a.samples.length) < a.rate * 0.1, 'length');
    assert.ok(bestCorrelation(a.samples, b.samples, Math.round(a.rate * 0.05)) > 0.8, 'correlation');
  }
  await page.close();
});

test('a file the page cannot read says why in a person\'s words, the command\'s under Details', async () => {
  // What reading its facts says, or (for a header it reads but data it does not) converting it.
  const cases = [
    ['notes.txt', Buffer.from('a shopping list, not audio\n'), ['info']],
    ['short.rmd', Buffer.from('RMD1\0\0'), ['info']],
    ['strange.rmd', Buffer.concat([Buffer.from('RMD1Elsa Tango\0\0\0\0\0\0\x04\0\x40\x1f'),
      Buffer.alloc(8 + 400, 0x11)]), ['convert']],
  ];
  const { page } = await openPage();
  for (const [name, bytes] of cases) fs.writeFileSync(file(name), bytes);
  await giveFiles(page, cases.map(([name]) => file(name)));
  const said = new Set();
  for (const [name, , [step]] of cases) {
    const error = row(page, name).locator('.error');
    const run = step === 'info' ? command('info', file(name))
      : command('convert', file(name), file(`${name}.wav`), '--wav-bits', '16');
    assert.equal(run.status, 1, name);
    // The technical line is the command's, folded away until asked for.
    const details = error.locator('details');
    assert.equal(await details.evaluate((d) => d.open), false, name);
    assert.equal((await details.locator('summary').innerText()).trim(), 'Details');
    assert.equal(await error.locator('.technical').isVisible(), false, name);
    await details.locator('summary').click();
    assert.equal((await error.locator('.technical').innerText()).trim(), reason(run, file(name)), name);
    // What is shown first is a sentence without the engine's words.
    const sentence = (await error.locator('.refusal').innerText()).trim();
    assert.match(sentence, /^[A-Z].*\.$/, name);
    assert.doesNotMatch(sentence, /magic|--from|ERR_|MVE_|PVF1|RMD1|Sorry/, name);
    said.add(sentence);
    assert.equal(await row(page, name).locator('a.download').count(), 0);
  }
  // Different faults, different words.
  assert.equal(said.size, cases.length, [...said].join(' | '));
  await page.close();
});

test('"download all" zips each file\'s download; no request leaves the page\'s files', async () => {
  const rmd = file('message-usr-1-8000.rmd');
  if (!fs.existsSync(rmd)) commandOk('convert', source('speech-8000.wav', 8000, 1), rmd);
  const wav = source('speech-8000.wav', 8000, 1);
  const twin = file('twin');
  fs.mkdirSync(twin, { recursive: true });
  const sameName = path.join(twin, 'speech-8000.wav');
  fs.copyFileSync(wav, sameName);
  // A file it cannot read is left out of the zip.
  const unreadable = file('list.txt');
  fs.writeFileSync(unreadable, 'a shopping list, not audio\n');
  const { page, requests, errors } = await openPage();
  await chooseModem(page, 'usr', 1);
  await giveFiles(page, [rmd, wav, sameName, unreadable]);
  const [, wavBytes] = await downloadBy(page, row(page, path.basename(rmd)).locator('a.wav'));
  const greeting = row(page, 'speech-8000.wav').first();
  const [, rmdBytes] = await downloadBy(page, greeting.getByRole('button', { name: 'Make a greeting (RMD)' }));
  const [zipName, zip] = await downloadBy(page, page.getByRole('button', { name: 'Download all (zip)' }));
  assert.equal(zipName, 'modemvoice.zip');
  const entries = fflate.unzipSync(new Uint8Array(zip));
  assert.deepEqual(Object.keys(entries).sort(),
    ['message-usr-1-8000.wav', 'speech-8000-usr-gsm-2.rmd', 'speech-8000-usr-gsm.rmd']);
  assert.ok(Buffer.from(entries['message-usr-1-8000.wav']).equals(wavBytes));
  assert.ok(Buffer.from(entries['speech-8000-usr-gsm.rmd']).equals(rmdBytes));
  assert.ok(Buffer.from(entries['speech-8000-usr-gsm-2.rmd']).equals(rmdBytes));
  assert.match(await page.locator('#all-status').innerText(), /3 files/);

  // The keyboard reaches every control, and each one has a name: its label, its text or its
  // aria-label.
  const named = [];
  await page.locator('h1').click();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const label = e.id && document.querySelector(`label[for="${e.id}"]`);
      const name = label ? label.textContent : e.getAttribute('aria-label') || e.textContent;
      return { tag: e.tagName, name: name.trim() };
    });
    if (!focused) break;
    named.push(focused);
    if (focused.name === 'Download all (zip)') break;  // the page's last control
  }
  for (const control of named) assert.ok(control.name, `a ${control.tag} without a name`);
  const names = named.map((n) => n.name);
  for (const expected of ['Choose files', 'Modem', 'Compression', 'Rate', 'Make a greeting (RMD)',
    'Download message-usr-1-8000.wav (16-bit)', 'Download all (zip)']) {
    assert.ok(names.includes(expected), `Tab does not reach "${expected}": ${names.join(', ')}`);
  }

  // At twice the size (200 % zoom of a 1100 px window), nothing runs off the side.
  await page.setViewportSize({ width: 550, height: 900 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <=
    document.documentElement.clientWidth), 'wider than the window at 200 %');
  await page.setViewportSize({ width: 1100, height: 900 });
  fs.mkdirSync(path.dirname(SCREENSHOT), { recursive: true });
  await page.screenshot({ path: SCREENSHOT, fullPage: true });

  const own = requests.filter((url) => url.startsWith(PAGE_FOLDER) || url.startsWith('blob:'));
  assert.deepEqual(requests.filter((url) => !own.includes(url)), [], 'requests beyond the page');
  for (const name of ['index.html', 'style.css', 'engine.js', 'app.js'])
    assert.ok(requests.includes(PAGE_FOLDER + name), `${name} was loaded`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a recording too big for the page is refused in words before converting; "download all" says what it left out; a drop anywhere is taken', async () => {
  // 150 MiB of 2-bit ZyXEL at 7200 Hz: 629 million samples, 24.3 hours, a 1.26 GB WAV.
  const small = file('short-zyxel.rmd');
  commandOk('convert', source('speech-7200.wav', 7200, 1), small, '--modem', 'zyxel2864',
    '--compression', '2');
  const big = file('long-zyxel.rmd');
  const header = fs.readFileSync(small).subarray(0, 32);
  const fd = fs.openSync(big, 'w');
  fs.writeSync(fd, header);
  const block = Buffer.alloc(1 << 20, 0x5a);
  for (let i = 0; i < 150; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
  const unreadable = file('recipe.txt');
  fs.writeFileSync(unreadable, 'not audio either\n');

  // Every call the page makes of its worker, recorded as "type name".
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(() => {
    const post = Worker.prototype.postMessage;
    window.workerCalls = [];
    Worker.prototype.postMessage = function (message, transfer) {
      window.workerCalls.push(`${message && message.type} ${message && message.name}`);
      return post.call(this, message, transfer);
    };
  });
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 60000 });
  await giveFiles(page, [big, small, unreadable]);
  const refusal = (await row(page, 'long-zyxel.rmd').locator('.refusal').innerText()).trim();
  assert.equal(refusal, 'A 24.3 h recording makes a 1.3 GB WAV, more than this page can hold: ' +
    'use the modemvoice command.');
  assert.equal(await row(page, 'long-zyxel.rmd').locator('a.download').count(), 0);
  assert.equal(await row(page, 'long-zyxel.rmd').locator('progress').isVisible(), false);
  assert.equal(await row(page, 'short-zyxel.rmd').locator('a.wav').count(), 1);
  const calls = await page.evaluate(() => window.workerCalls);
  assert.ok(calls.includes('info long-zyxel.rmd'), calls.join(', '));
  assert.ok(!calls.includes('convert long-zyxel.rmd'), 'the big file was converted');
  // None of the converter's own texts anywhere on the page.
  assert.doesNotMatch(await page.locator('body').innerText(), /Aborted|ASSERTIONS|emscripten|RuntimeError/i);

  const [, zip] = await downloadBy(page, page.getByRole('button', { name: 'Download all (zip)' }));
  assert.deepEqual(Object.keys(fflate.unzipSync(new Uint8Array(zip))), ['short-zyxel.wav']);
  const status = await page.locator('#all-status').innerText();
  assert.match(status, /^modemvoice\.zip: 1 file\. Left out: /);
  assert.ok(status.includes(`long-zyxel.rmd (${refusal})`), status);
  assert.match(status, /recipe\.txt \(The page cannot tell what this file is/);

  // A file dropped on the page's heading, far from the drop area, joins the list.
  const wav = fs.readFileSync(source('speech-8000.wav', 8000, 1));
  const dropped = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.wav', { type: 'audio/wav' }));
    return transfer;
  }, Array.from(wav));
  for (const type of ['dragenter', 'dragover', 'drop'])
    await page.dispatchEvent('h1', type, { dataTransfer: dropped });
  await page.evaluate(() => window.modemvoiceSettled());
  assert.equal(await row(page, 'dropped.wav').count(), 1);
  assert.equal(await row(page, 'dropped.wav').locator('.error').innerText(), '');
  assert.deepEqual(errors, []);
  await page.close();
});

test('each file\'s facts: what it is, modem, coding, duration and size, once each', async () => {
  const rmd = file('facts.rmd');
  commandOk('convert', source('speech-8000.wav', 8000, 1), rmd, '--modem', 'zyxel2864',
    '--compression', '4');
  const wav = source('speech-44100-stereo.wav', 44100, 2);
  const mp3 = file('speech.mp3');
  if (!fs.existsSync(mp3)) execFileSync('lame', ['--quiet', '-b', '128', wav, mp3]);
  const { page } = await openPage();
  await giveFiles(page, [rmd, wav, mp3]);
  const factsOf = (name) => row(page, name).locator('.facts').evaluate((list) =>
    Array.from(list.querySelectorAll('dt')).map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
  const info = (name) => JSON.parse(commandOk('info', '--json', name).stdout.split('\n')[0]);
  const bytes = (name) => `${fs.statSync(name).size.toLocaleString('en')} bytes`;

  const r = info(rmd);
  assert.deepEqual(await factsOf('facts.rmd'), [
    ['What it is', 'voice-modem recording (RMD)'],
    ['Modem', r.modem],
    ['Coding', `${r.codec}, mono, ${r.rate} Hz`],
    ['Duration', `${r.duration_seconds.toFixed(1)} s`],
    ['Size', `10 kB (${bytes(rmd)})`],
  ]);
  const w = info(wav);
  assert.deepEqual((await factsOf(path.basename(wav))).map(([label, text]) => label === 'Size' ? [label, text.replace(/^.*\(/, '(')] : [label, text]), [
    ['What it is', 'WAV audio'],
    ['Coding', `${w.codec}, stereo, 44100 Hz`],
    ['Duration', `${w.duration_seconds.toFixed(1)} s`],
    ['Size', `(${bytes(wav)})`],
  ]);
  const m = await factsOf('speech.mp3');
  assert.deepEqual(m.map(([label]) => label), ['What it is', 'Coding', 'Duration', 'Size']);
  assert.equal(m[0][1], 'MP3 audio, decoded by the browser');
  assert.equal(m[1][1], 'stereo');
  // No list holds a label or a value twice.
  for (const name of ['facts.rmd', path.basename(wav), 'speech.mp3']) {
    const facts = await factsOf(name);
    assert.equal(new Set(facts.map(([label]) => label)).size, facts.length, name);
    assert.equal(new Set(facts.map(([, text]) => text)).size, facts.length, name);
  }
  await page.close();
});

test('files are removed one by one or all at once; the input\'s own text stays hidden', async () => {
  const names = ['one', 'two', 'three'].map((n) => {
    const target = file(`${n}.rmd`);
    commandOk('convert', source('speech-8000.wav', 8000, 1), target, '--modem', 'usr');
    return target;
  });
  const { page, errors } = await openPage();
  await giveFiles(page, names);
  // The native "No file chosen" or "3 files" is not shown: the label is the button, and the
  // page says what the list holds.
  const picker = await page.locator('#files').boundingBox();
  assert.ok(!picker || (picker.width <= 1 && picker.height <= 1), JSON.stringify(picker));
  assert.ok(await page.locator('label[for="files"]').isVisible());
  assert.equal(await page.locator('#chosen').innerText(), '3 files in the list');

  await page.getByRole('button', { name: 'Remove two.rmd' }).click();
  assert.deepEqual(await page.locator('li.file h3').allInnerTexts(), ['one.rmd', 'three.rmd']);
  assert.equal(await page.locator('#chosen').innerText(), '2 files in the list');
  // The keyboard's place goes to the picker, not to the page's start.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  const [, zip] = await downloadBy(page, page.getByRole('button', { name: 'Download all (zip)' }));
  assert.deepEqual(Object.keys(fflate.unzipSync(new Uint8Array(zip))).sort(), ['one.wav', 'three.wav']);

  await page.getByRole('button', { name: 'Clear the list' }).click();
  assert.equal(await page.locator('li.file').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  assert.ok(await page.locator('#empty').isVisible());
  assert.ok(await page.locator('#download-all').isDisabled());
  assert.ok(await page.locator('#clear').isDisabled());
  assert.equal(await page.locator('#chosen').innerText(), '');
  // A file given again after clearing is listed afresh.
  await giveFiles(page, [names[1]]);
  assert.deepEqual(await page.locator('li.file h3').allInnerTexts(), ['two.rmd']);
  assert.ok(await row(page, 'two.rmd').locator('a.wav').isVisible());
  assert.deepEqual(errors, []);
  await page.close();
});

test('served by a static server, the page works the same', async () => {
  // The page's folder over HTTP on loopback, each file with its plain type.
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://x').pathname) || 'index.html';
    const target = path.join(path.dirname(PAGE), name);
    if (!fs.existsSync(target)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
    response.end(fs.readFileSync(target));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}/`;
  try {
    const rmd = file('served.rmd');
    commandOk('convert', source('speech-9600.wav', 9600, 1), rmd, '--modem', 'zyxel1496');
    const expected = file('served.command.wav');
    commandOk('convert', rmd, expected, '--wav-bits', '16');
    const { page, requests, errors } = await openPage(`${origin}index.html`);
    await giveFiles(page, [rmd]);
    const [, bytes] = await downloadBy(page, row(page, 'served.rmd').locator('a.wav'));
    assert.ok(bytes.equals(fs.readFileSync(expected)), 'WAV differs');
    assert.deepEqual(requests.filter((url) => !url.startsWith(origin) && !url.startsWith('blob:')), []);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    server.close();
  }
});
