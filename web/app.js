// The page: files in, their facts, a player, a waveform and downloads out. Conversions run in a
// worker made from the source that engine.js carries (a worker from a file:// address is refused
// by browsers; one from a blob is not).
/* global MODEMVOICE_WORKER_SOURCE */
'use strict';

const MODEM_FORMATS = new Set(['rmd', 'pvf', 'lin']);
const PEAK_COLUMNS = 600;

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
    (c) => (c.value === 1 ? '1 (GSM)' : `${c.value} bits ADPCM`), modem.default_compression);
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

function greetingOptions() {
  return {
    to: 'rmd',
    modem: $('modem').value,
    compression: $('compression').value,
    rate: $('rate').value,
    quality: $('quality').value,
  };
}

// The ZyXEL codings' quality levels, as the engine's option lists them, its default chosen; the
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

function showFacts(entry, facts) {
  const list = element('dl', { class: 'facts' });
  for (const fact of facts) {
    if (fact.json === 'null') continue;
    list.append(element('dt', { text: fact.label }), element('dd', { text: fact.text }));
  }
  entry.view.facts.replaceChildren(list);
}

function showError(entry, message) {
  entry.error = message;
  entry.view.error.textContent = message;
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
      showError(entry, result.status.message);
      return null;
    }
    entry.greeting = { bytes: result.bytes, name: `${baseName(entry.name)}.rmd` };
    entry.view.notes.textContent = result.status.notes.trim();
    offerLink(entry, 'rmd', result.bytes, entry.greeting.name, 'application/octet-stream',
      `Download ${entry.greeting.name}`);
    return entry.greeting;
  } finally {
    setBusy(entry, null);
  }
}

async function openEntry(entry) {
  entry.bytes = new Uint8Array(await entry.file.arrayBuffer());
  const info = await call('info', { name: entry.name, bytes: entry.bytes });
  if (info.ok) {
    showFacts(entry, info.facts);
    const fact = (key) => {
      const found = info.facts.find((f) => f.key === key);
      return found ? JSON.parse(found.json) : null;
    };
    entry.format = fact('format') || '';
    entry.frames = fact('frames');
  } else {
    // Not a format the engine reads: perhaps one the browser decodes (MP3, AAC, Ogg, FLAC).
    try {
      entry.decoded = await decodeInBrowser(entry.bytes);
    } catch (_) {
      showError(entry, info.message);
      return;
    }
    entry.format = 'audio';
    showFacts(entry, [
      { label: 'format', json: '""', text: `${entry.file.type || 'audio'} (decoded by the browser)` },
      { label: 'channels', json: '0', text: String(entry.decoded.channels.length) },
      { label: 'rate', json: '0', text: `${entry.decoded.rate} Hz` },
      { label: 'duration', json: '0', text: `${entry.decoded.duration.toFixed(2)} s` },
    ]);
  }

  if (MODEM_FORMATS.has(entry.format)) {
    setBusy(entry, `Converting ${entry.name} to WAV`);
    const started = performance.now();
    const result = await call('convert', {
      name: entry.name, bytes: entry.bytes, options: { to: 'wav', bits: 16 }, peaks: PEAK_COLUMNS,
    }, progressOf(entry));
    // How long the conversion took, for the benchmark.
    entry.view.row.dataset.convertMs = String(performance.now() - started);
    setBusy(entry, null);
    if (!result.bytes) {
      showError(entry, result.status.message);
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
      showError(entry, result.status.message);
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

function addFile(file) {
  const id = `file-${entries.length + 1}`;
  const view = {};
  view.row = element('li', { class: 'file', 'aria-labelledby': `${id}-name` });
  view.facts = element('div');
  view.error = element('p', { class: 'error', role: 'alert' });
  view.notes = element('p', { class: 'notes' });
  view.progress = element('progress', { hidden: '' });
  view.player = element('div', { class: 'player' });
  view.canvas = element('canvas', { width: PEAK_COLUMNS, height: 80, role: 'img', hidden: '',
    'aria-label': `Waveform of ${file.name}` });
  view.links = element('div', { class: 'links' });
  view.actions = element('div', { class: 'actions' });
  view.row.append(element('h3', { id: `${id}-name`, text: file.name }), view.progress,
    view.facts, view.error, view.player, view.canvas, view.actions, view.links, view.notes);
  $('list').append(view.row);
  $('empty').hidden = true;
  const entry = { file, name: file.name, view };
  entries.push(entry);
  entry.ready = openEntry(entry).catch((error) => showError(entry, error.message));
  return entry;
}

function addFiles(files) {
  const added = Array.from(files).map(addFile);
  $('download-all').disabled = false;
  return Promise.all(added.map((entry) => entry.ready));
}

// ---- everything at once -------------------------------------------------------------------

// The zip holds each file's first download: the WAV of a modem file, the greeting of any other.
async function downloadAll() {
  const status = $('all-status');
  status.textContent = 'Preparing the zip…';
  await Promise.all(entries.map((entry) => entry.ready));
  const files = [];
  const taken = new Set();
  for (const entry of entries) {
    if (entry.error) continue;
    const output = entry.wav || await makeGreeting(entry);
    if (!output) continue;
    let name = output.name;
    for (let n = 2; taken.has(name); n++) name = `${baseName(output.name)}-${n}${output.name.slice(baseName(output.name).length)}`;
    taken.add(name);
    files.push({ name, bytes: output.bytes.slice() });
  }
  if (!files.length) {
    status.textContent = 'Nothing to put in a zip.';
    return;
  }
  const zip = await call('zip', { files }, null, files.map((f) => f.bytes.buffer));
  download(zip.bytes, 'modemvoice.zip', 'application/zip');
  status.textContent = `modemvoice.zip: ${files.length} file${files.length > 1 ? 's' : ''}.`;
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
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles(event.dataTransfer.files);
  });
  $('download-all').addEventListener('click', () => downloadAll().catch((error) => {
    $('all-status').textContent = error.message;
  }));
  document.body.dataset.ready = 'true';
}

start().catch((error) => {
  document.body.dataset.ready = 'failed';
  $('all-status').textContent = `The converter did not start: ${error.message}`;
});

// For scripts driving the page (its tests and benchmark): a promise that settles once every file
// given so far is done, and the worker's calls.
window.modemvoiceSettled = () => Promise.all(entries.map((entry) => entry.ready));
window.modemvoiceCall = call;
