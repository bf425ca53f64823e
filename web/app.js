// The page: files in, their facts, a player, a waveform and downloads out. Conversions run in a
// worker made from the source that engine.js carries (a worker from a file:// address is refused
// by browsers; one from a blob is not).
/* global MODEMVOICE_WORKER_SOURCE */
'use strict';

const MODEM_FORMATS = new Set(['rmd', 'pvf', 'lin']);
const PEAK_COLUMNS = 600;
// The memory the converter may grow to (the module's MAXIMUM_MEMORY in web/CMakeLists.txt).
// A conversion holds the input and the output in it, and the output once more when it is
// handed to the page; what is left over is room for the converter's own work.
const PAGE_MEMORY = 2 ** 31;
const WORKING_ROOM = 64 * 2 ** 20;

// ---- the worker ---------------------------------------------------------------------------

const worker = new Worker(URL.createObjectURL(
  new Blob([MODEMVOICE_WORKER_SOURCE], { type: 'text/javascript' })));
const pending = new Map();
let nextJob = 1;

worker.onmessage = (event) => {
  const message = event.data;
  const job = pending.get(message.id);
  if (!job) return;
  if (message.type === 'progress') {
    if (job.progress) job.progress(message.done, message.total);
    return;
  }
  pending.delete(message.id);
  if (message.type === 'done') job.resolve(message.result);
  else job.reject(new Error(message.message));
};

// Jobs run one after the other in the worker, in the order given.
function call(type, data, progress, transfer) {
  const id = nextJob++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, progress });
    worker.postMessage({ id, type, ...data }, transfer || []);
  });
}

// ---- small helpers ------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- greeting settings --------------------------------------------------------------------

let modems = [];

function chosenModem() {
  return modems.find((m) => m.word === $('modem').value) || modems[0];
}

function fillSelect(select, values, label, chosen) {
  select.replaceChildren(...values.map((value) => {
    const option = element('option', { value: String(value.value), text: label(value) });
    if (String(value.value) === String(chosen)) option.selected = true;
    return option;
  }));
}

function modemChanged() {
  const modem = chosenModem();
  fillSelect($('compression'), modem.compressions.map((c) => ({ value: c })),
    (c) => `${c.value} (${codingOf(modem, c.value).name})`, modem.default_compression);
  const rates = [{ value: '' }, ...modem.rates.map((r) => ({ value: r }))];
  fillSelect($('rate'), rates,
    (r) => (r.value === '' ? 'nearest to the source' : `${r.value} Hz`), '');
  forgetGreetings();
}

// Greetings made for other settings are not offered any more.
function forgetGreetings() {
  for (const entry of entries) {
    entry.greeting = null;
    const link = entry.view.links.querySelector('a.rmd');
    if (link) {
      URL.revokeObjectURL(link.href);
      link.remove();
    }
  }
}

// A modem's coding of a compression as the engine's table gives it: its name in words
// ("4-bit ZyXEL ADPCM") and its word in file names ("adpcm4").
function codingOf(modem, compression) {
  return modem.codings.find((c) => c.compression === Number(compression));
}

function modemOf(word) {
  return modems.find((m) => m.word === word);
}

// "greet-zyxel2864-adpcm4.rmd": the modem and the coding it is made for, in the words of the
// command's demo files.
function greetingName(name, options) {
  const coding = codingOf(modemOf(options.modem), options.compression);
  return `${baseName(name)}-${options.modem}-${coding.word}.rmd`;
}

function greetingOptions() {
  return {
    to: 'rmd',
    modem: $('modem').value,
    compression: $('compression').value,
    rate: $('rate').value,
    quality: $('quality').value,
  };
}

// The quality levels of RMD greetings, as the engine's option lists them, its default chosen; the
// engine's help says what they do.
function fillQuality(options) {
  const row = options.find((o) => o.key === 'quality');
  const chosen = (row.help.match(/\(default (\w+)\)/) || [])[1];
  fillSelect($('quality'), row.value.split('|').map((word) => ({ value: word })),
    (q) => q.value, chosen);
  $('quality').title = row.help;
}

// ---- one file -----------------------------------------------------------------------------

const entries = [];

function drawWaveform(canvas, peaks) {
  canvas.hidden = false;
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  context.clearRect(0, 0, width, height);
  context.fillStyle = getComputedStyle(canvas).color;
  const middle = height / 2;
  const columns = peaks.low.length;
  for (let column = 0; column < columns; column++) {
    const top = middle - Math.min(1, peaks.high[column]) * middle;
    const bottom = middle - Math.max(-1, peaks.low[column]) * middle;
    const x = (column * width) / columns;
    context.fillRect(x, top, Math.max(1, width / columns), Math.max(1, bottom - top));
  }
}

function peaksOf(channels, columns) {
  const frames = channels[0].length;
  const low = new Float32Array(columns);
  const high = new Float32Array(columns);
  for (let column = 0; column < columns; column++) {
    const first = Math.floor((column * frames) / columns);
    const last = Math.max(first + 1, Math.floor(((column + 1) * frames) / columns));
    let min = 0;
    let max = 0;
    for (const channel of channels) {
      for (let i = first; i < last && i < frames; i++) {
        if (channel[i] < min) min = channel[i];
        if (channel[i] > max) max = channel[i];
      }
    }
    low[column] = min;
    high[column] = max;
  }
  return { low, high };
}

async function decodeInBrowser(bytes) {
  // The browser decodes at the rate of the context; the engine resamples from there.
  const context = new OfflineAudioContext(1, 1, 44100);
  const buffer = await context.decodeAudioData(bytes.slice().buffer);
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));
  return { channels, rate: buffer.sampleRate, duration: buffer.duration };
}

// ---- what a file is, in a person's words ---------------------------------------------------

// What each kind of file is called; the others are "<container> audio".
const KINDS = {
  rmd: 'voice-modem recording (RMD)',
  pvf: 'voice-modem samples (PVF)',
  lin: 'headerless samples (LIN)',
};
// What the browser names the types it decodes.
const BROWSER_TYPES = {
  'audio/mpeg': 'MP3', 'audio/mp3': 'MP3', 'audio/ogg': 'Ogg', 'audio/opus': 'Opus',
  'audio/flac': 'FLAC', 'audio/x-flac': 'FLAC', 'audio/mp4': 'AAC (M4A)', 'audio/x-m4a': 'AAC (M4A)',
  'audio/aac': 'AAC', 'audio/webm': 'WebM',
};

function channelsText(channels) {
  if (channels === 1) return 'mono';
  if (channels === 2) return 'stereo';
  return `${channels} channels`;
}

// "3.0 s", "2:05", "1:02:03".
function durationText(seconds) {
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.round(seconds);
  const two = (n) => String(n).padStart(2, '0');
  const h = Math.floor(whole / 3600);
  const m = Math.floor(whole / 60) % 60;
  return h ? `${h}:${two(m)}:${two(whole % 60)}` : `${m}:${two(whole % 60)}`;
}

// "1.2 GB", "350 MB": a size in round figures, for refusals.
function roundSize(bytes) {
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(1)} GB` : `${Math.ceil(bytes / 1e6)} MB`;
}

// "20.8 h", "45 min", "30 s".
function roundDuration(seconds) {
  if (seconds >= 3600) return `${(seconds / 3600).toFixed(1)} h`;
  if (seconds >= 60) return `${Math.round(seconds / 60)} min`;
  return `${Math.round(seconds)} s`;
}

// Whether a conversion of `input` bytes into `output` bytes fits the page's memory.
function fits(input, output) {
  return input + 2 * output + WORKING_ROOM <= PAGE_MEMORY;
}

// The refusal of a file the page cannot hold, in words, before anything is converted.
function tooBig(words) {
  return { words: `${words}, more than this page can hold: use the modemvoice command.` };
}

function sizeText(bytes) {
  const exact = `${bytes.toLocaleString('en')} bytes`;
  if (bytes < 1000) return exact;
  const [value, unit] = bytes < 1e6 ? [bytes / 1e3, 'kB'] : [bytes / 1e6, 'MB'];
  return `${value.toFixed(value < 10 ? 1 : 0)} ${unit} (${exact})`;
}

// The facts a person needs, once each: what the file is, its modem, its coding, how long it
// plays and how big it is. `value(key)` is the engine's fact (JSON) or null.
function personFacts(entry, value) {
  const facts = [];
  const format = value('format');
  facts.push(['What it is', KINDS[format] || `${value('container') || format} audio`]);
  if (value('modem')) facts.push(['Modem', value('modem')]);
  const coding = [value('codec')];
  if (value('channels')) coding.push(channelsText(value('channels')));
  if (value('rate')) coding.push(`${value('rate')} Hz`);
  facts.push(['Coding', coding.filter(Boolean).join(', ')]);
  if (value('duration_seconds') !== null) facts.push(['Duration', durationText(value('duration_seconds'))]);
  facts.push(['Size', sizeText(entry.file.size)]);
  return facts;
}

function browserFacts(entry) {
  const type = BROWSER_TYPES[entry.file.type] || entry.name.split('.').pop().toUpperCase();
  return [
    ['What it is', `${type} audio, decoded by the browser`],
    ['Coding', channelsText(entry.decoded.channels.length)],
    ['Duration', durationText(entry.decoded.duration)],
    ['Size', sizeText(entry.file.size)],
  ];
}

function showFacts(entry, facts) {
  const list = element('dl', { class: 'facts' });
  for (const [label, text] of facts) list.append(element('dt', { text: label }), element('dd', { text }));
  entry.view.facts.replaceChildren(list);
}

// What a refusal means, in a person's words, by the engine's result name; the engine's own
// line stays under "Details".
const REFUSALS = {
  MVE_ERR_FORMAT: 'The page cannot tell what this file is: it is not a voice-modem recording, a WAV or another audio file that the page or this browser can read.',
  ERR_RMD_HEADER_READ: 'This is not a voice-modem recording that can be played: its beginning is missing or damaged.',
  ERR_PVF_HEADER_READ: 'This file cannot be played: its beginning is missing or damaged.',
  ERR_MODEM_TYPE: 'This recording was made for a modem the page does not know, so it cannot be played.',
  ERR_COMPRESSION: 'This recording uses a coding its modem does not have, so it cannot be played.',
  ERR_SPEED: 'This recording has a rate its modem does not take, so it cannot be played.',
  ERR_RMD_TO_PVF: 'This recording\'s data could not be decoded: it may be damaged.',
  ERR_WAV_TO_PVF: 'This WAV file is damaged or in a form the page cannot read.',
  MVE_ERR_READ: 'The file could not be read to its end: it may be damaged or cut short.',
  MVE_ERR_UNSUPPORTED: 'The page cannot convert this file as it is.',
  MVE_ERR_MEMORY: 'The file is too big for the memory this page may use.',
  MVE_ERR_USAGE: 'The chosen settings do not fit this file.',
};
const REFUSED = 'The page could not convert this file.';

// `status`: the engine's {code, name, message}, an Error of the page's own, or {words} that
// need no details.
function showError(entry, status) {
  const sentence = status.words || REFUSALS[status.name] || REFUSED;
  entry.error = status.words || status.message || String(status);
  entry.refusal = sentence;
  const parts = [element('p', { class: 'refusal', text: sentence })];
  if (!status.words) {
    parts.push(element('details', {}, element('summary', { text: 'Details' }),
      element('p', { class: 'technical', text: entry.error })));
  }
  entry.view.error.replaceChildren(...parts);
  entry.view.row.classList.add('failed');
}

function setBusy(entry, label) {
  const bar = entry.view.progress;
  bar.hidden = !label;
  bar.removeAttribute('value');
  bar.setAttribute('aria-label', label || '');
}

// Progress in frames; where the engine does not know the total as it reads, the frames that
// the file's facts gave.
function progressOf(entry) {
  return (done, total) => {
    const all = total > 0 ? total : entry.frames;
    if (all > 0) {
      entry.view.progress.max = all;
      entry.view.progress.value = Math.min(done, all);
    }
  };
}

function offerLink(entry, key, bytes, name, type, label) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = element('a', { href: url, download: name, class: `download ${key}`, text: label });
  const old = entry.view.links.querySelector(`a.${key}`);
  if (old) {
    URL.revokeObjectURL(old.href);
    old.replaceWith(link);
  } else {
    entry.view.links.append(link);
  }
  return url;
}

function showPlayer(entry, url) {
  const audio = element('audio', { controls: '', src: url, preload: 'metadata',
    'aria-label': `Play ${entry.name}` });
  entry.view.player.replaceChildren(audio);
}

// The file's RMD for the chosen modem, made once per choice.
async function makeGreeting(entry) {
  if (entry.greeting) return entry.greeting;
  setBusy(entry, `Making the greeting from ${entry.name}`);
  try {
    const options = greetingOptions();
    // The worker takes a copy of the samples (moved, not copied again).
    const channels = entry.decoded ? entry.decoded.channels.map((c) => c.slice()) : [];
    const result = entry.decoded
      ? await call('samples', { channels, rate: entry.decoded.rate, options }, progressOf(entry),
        channels.map((c) => c.buffer))
      : await call('convert', { name: entry.name, bytes: entry.bytes, options },
        progressOf(entry));
    if (!result.bytes) {
      showError(entry, result.status);
      return null;
    }
    entry.greeting = { bytes: result.bytes, name: greetingName(entry.name, options) };
    entry.view.notes.textContent = result.status.notes.trim();
    const modem = modemOf(options.modem);
    offerLink(entry, 'rmd', result.bytes, entry.greeting.name, 'application/octet-stream',
      `Download ${entry.greeting.name} (${modem.name}, ${codingOf(modem, options.compression).name})`);
    return entry.greeting;
  } finally {
    setBusy(entry, null);
  }
}

async function openEntry(entry) {
  if (!fits(entry.file.size, 0)) {
    showError(entry, tooBig(`A ${roundSize(entry.file.size)} file is`));
    return;
  }
  entry.bytes = new Uint8Array(await entry.file.arrayBuffer());
  const info = await call('info', { name: entry.name, bytes: entry.bytes });
  if (info.ok) {
    const fact = (key) => {
      const found = info.facts.find((f) => f.key === key);
      return found ? JSON.parse(found.json) : null;
    };
    showFacts(entry, personFacts(entry, fact));
    entry.format = fact('format') || '';
    entry.frames = fact('frames');
    entry.seconds = fact('duration_seconds');
    entry.channels = fact('channels') || 1;
  } else {
    // Not a format the engine reads: perhaps one the browser decodes (MP3, AAC, Ogg, FLAC).
    try {
      entry.decoded = await decodeInBrowser(entry.bytes);
    } catch (_) {
      showError(entry, info);
      return;
    }
    entry.format = 'audio';
    showFacts(entry, browserFacts(entry));
  }

  if (MODEM_FORMATS.has(entry.format)) {
    // The 16-bit WAV it makes, known from its facts: refused in words where it cannot be held.
    const wavBytes = 44 + 2 * entry.channels * (entry.frames || 0);
    if (!fits(entry.bytes.length, wavBytes)) {
      const what = entry.seconds ? `A ${roundDuration(entry.seconds)} recording` : 'This recording';
      showError(entry, tooBig(`${what} makes a ${roundSize(wavBytes)} WAV`));
      return;
    }
    setBusy(entry, `Converting ${entry.name} to WAV`);
    const started = performance.now();
    const result = await call('convert', {
      name: entry.name, bytes: entry.bytes, options: { to: 'wav', bits: 16 }, peaks: PEAK_COLUMNS,
    }, progressOf(entry));
    // How long the conversion took, for the benchmark.
    entry.view.row.dataset.convertMs = String(performance.now() - started);
    setBusy(entry, null);
    if (!result.bytes) {
      showError(entry, result.status);
      return;
    }
    entry.wav = { bytes: result.bytes, name: `${baseName(entry.name)}.wav` };
    const url = offerLink(entry, 'wav', result.bytes, entry.wav.name, 'audio/wav',
      `Download ${entry.wav.name} (16-bit)`);
    showPlayer(entry, url);
    if (result.peaks) drawWaveform(entry.view.canvas, result.peaks);
  } else if (entry.decoded) {
    showPlayer(entry, URL.createObjectURL(entry.file));
    drawWaveform(entry.view.canvas, peaksOf(entry.decoded.channels, PEAK_COLUMNS));
  } else {
    // Audio the engine reads: a WAV plays as it is, other containers (AIFF, AU, CAF, ...) as the
    // engine's 16-bit WAV; the waveform comes from the worker either way, from a mono preview
    // at a low rate where the file itself is not converted.
    const playable = entry.format === 'wav';
    const options = playable ? { to: 'wav', bits: 16, mono: 1, rate: 2000 } : { to: 'wav', bits: 16 };
    setBusy(entry, `Reading ${entry.name}`);
    const result = await call('convert', {
      name: entry.name, bytes: entry.bytes, options, peaks: PEAK_COLUMNS,
    }, progressOf(entry));
    setBusy(entry, null);
    if (!result.bytes && !playable) {
      showError(entry, result.status);
      return;
    }
    showPlayer(entry, playable ? URL.createObjectURL(entry.file)
      : URL.createObjectURL(new Blob([result.bytes], { type: 'audio/wav' })));
    if (result.peaks) drawWaveform(entry.view.canvas, result.peaks);
  }
  const button = element('button', { type: 'button', class: 'greeting',
    text: 'Make a greeting (RMD)' });
  button.addEventListener('click', async () => {
    const greeting = await makeGreeting(entry);
    if (greeting) download(greeting.bytes, greeting.name, 'application/octet-stream');
  });
  entry.view.actions.append(button);
}

let nextFile = 1;

function addFile(file) {
  const id = `file-${nextFile++}`;
  const view = {};
  view.row = element('li', { class: 'file', 'aria-labelledby': `${id}-name` });
  view.facts = element('div');
  view.error = element('div', { class: 'error', role: 'alert' });
  view.notes = element('p', { class: 'notes' });
  view.progress = element('progress', { hidden: '' });
  view.player = element('div', { class: 'player' });
  view.canvas = element('canvas', { width: PEAK_COLUMNS, height: 80, role: 'img', hidden: '',
    'aria-label': `Waveform of ${file.name}` });
  view.links = element('div', { class: 'links' });
  view.actions = element('div', { class: 'actions' });
  const remove = element('button', { type: 'button', class: 'remove', text: 'Remove',
    'aria-label': `Remove ${file.name}` });
  view.row.append(element('div', { class: 'title' },
    element('h3', { id: `${id}-name`, text: file.name }), remove), view.progress,
  view.facts, view.error, view.player, view.canvas, view.actions, view.links, view.notes);
  $('list').append(view.row);
  const entry = { file, name: file.name, view };
  remove.addEventListener('click', () => removeEntries([entry]));
  entries.push(entry);
  listChanged();
  entry.ready = openEntry(entry).catch((error) => showError(entry, error));
  return entry;
}

function addFiles(files) {
  const added = Array.from(files).map(addFile);
  return Promise.all(added.map((entry) => entry.ready));
}

// The list's own state: how many files it holds, and what can be done with them.
function listChanged() {
  const count = entries.length;
  $('empty').hidden = count > 0;
  $('download-all').disabled = count === 0;
  $('clear').disabled = count === 0;
  $('chosen').textContent = count ? `${count} file${count > 1 ? 's' : ''} in the list` : '';
}

// Takes files off the list, with what the page made of them; a conversion still running for
// one finishes unseen.
function removeEntries(gone) {
  const focused = document.activeElement;
  const focusLost = gone.some((entry) => entry.view.row.contains(focused));
  for (const entry of gone) {
    entry.removed = true;
    for (const link of entry.view.row.querySelectorAll('a[href^="blob:"], audio[src^="blob:"]'))
      URL.revokeObjectURL(link.href || link.src);
    entry.view.row.remove();
    entries.splice(entries.indexOf(entry), 1);
  }
  $('all-status').textContent = '';
  listChanged();
  // The keyboard's place is not lost with the row or a button that no longer works: it goes to
  // the file picker.
  if (focusLost || (focused && focused.disabled)) $('files').focus();
}

// ---- everything at once -------------------------------------------------------------------

// The zip holds each file's first download: the WAV of a modem file, the greeting of any other.
async function downloadAll() {
  const status = $('all-status');
  status.textContent = 'Preparing the zip…';
  const listed = entries.slice();
  await Promise.all(listed.map((entry) => entry.ready));
  const files = [];
  const taken = new Set();
  const leftOut = [];
  for (const entry of listed) {
    if (entry.removed) continue;
    const output = entry.error ? null : entry.wav || await makeGreeting(entry);
    if (!output) {
      leftOut.push(`${entry.name} (${entry.refusal || REFUSED})`);
      continue;
    }
    let name = output.name;
    for (let n = 2; taken.has(name); n++) name = `${baseName(output.name)}-${n}${output.name.slice(baseName(output.name).length)}`;
    taken.add(name);
    files.push({ name, bytes: output.bytes.slice() });
  }
  // What was left out, and why: each file's refusal as the list shows it.
  const without = leftOut.length ? ` Left out: ${leftOut.join('; ')}` : '';
  if (!files.length) {
    status.textContent = `Nothing to put in a zip.${without}`;
    return;
  }
  const zip = await call('zip', { files }, null, files.map((f) => f.bytes.buffer));
  download(zip.bytes, 'modemvoice.zip', 'application/zip');
  status.textContent = `modemvoice.zip: ${files.length} file${files.length > 1 ? 's' : ''}.${without}`;
}

// ---- start --------------------------------------------------------------------------------

async function start() {
  modems = await call('modems', {});
  fillSelect($('modem'), modems.map((m) => ({ value: m.word, name: m.name })),
    (m) => m.name, modems[0].word);
  modemChanged();
  fillQuality(await call('options', {}));
  $('modem').addEventListener('change', modemChanged);
  for (const id of ['compression', 'rate', 'quality']) {
    $(id).addEventListener('change', forgetGreetings);
  }
  $('files').addEventListener('change', (event) => {
    addFiles(event.target.files);
    event.target.value = '';
  });
  // Files dropped anywhere on the window are taken (a browser would otherwise open them in
  // place of the page); the drop area shows that they will be.
  const drop = $('drop');
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  window.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) drop.classList.remove('over');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length) addFiles(event.dataTransfer.files);
  });
  $('clear').addEventListener('click', () => removeEntries(entries.slice()));
  $('download-all').addEventListener('click', () => downloadAll().catch((error) => {
    $('all-status').textContent = error.message;
  }));
  document.body.dataset.ready = 'true';
}

start().catch(() => {
  document.body.dataset.ready = 'failed';
  $('all-status').textContent = 'The converter did not start in this browser: use the modemvoice command, or another browser.';
});

// For scripts driving the page (its tests and benchmark): a promise that settles once every file
// given so far is done, and the worker's calls.
window.modemvoiceSettled = () => Promise.all(entries.map((entry) => entry.ready));
window.modemvoiceCall = call;
