// The conversion worker: it runs the WebAssembly module off the page's thread. The build puts the
// module's script (createModemvoice) and fflate's in front of this file, in one worker source.
/* global createModemvoice, fflate */
'use strict';

let modulePromise = null;
let currentJob = 0;

function module() {
  if (!modulePromise) {
    modulePromise = createModemvoice({
      // The module's own text output (the library's messages) is part of the status it gives.
      print: () => {},
      printErr: () => {},
    });
  }
  return modulePromise;
}

// The engine reports progress through this hook while a call runs.
self.modemvoiceProgress = (done, total) => {
  self.postMessage({ id: currentJob, type: 'progress', done, total });
};

function withString(M, text, run) {
  const length = M.lengthBytesUTF8(text) + 1;
  const pointer = M._malloc(length);
  try {
    M.stringToUTF8(text, pointer, length);
    return run(pointer);
  } finally {
    M._free(pointer);
  }
}

function optionText(options) {
  return Object.entries(options || {})
    .filter(([, value]) => value !== undefined && value !== null && value !== '')
    .map(([key, value]) => `${key}=${value}`)
    .join('\n');
}

// The file a call reads, which the module reads from here as it needs it.
function withInput(bytes, run) {
  self.modemvoiceInput = bytes;
  try {
    return run(bytes.length);
  } finally {
    self.modemvoiceInput = null;
  }
}

// Takes the module's last output and its status: the pieces it handed over as it wrote, then
// the last one, copied out of its memory.
function takeOutput(M) {
  const status = JSON.parse(M.UTF8ToString(M._web_status()));
  let bytes = null;
  if (status.code === 40) {
    const size = M._web_output_size();
    const piece = M._web_output_piece_size();
    const resident = M._web_output_resident();
    const pieces = self.modemvoiceOutput || [];
    bytes = new Uint8Array(size);
    for (let index = 0; index < resident; index++) bytes.set(pieces[index], index * piece);
    if (size > resident * piece) {
      const pointer = M._web_output_piece(resident);
      bytes.set(M.HEAPU8.subarray(pointer, pointer + size - resident * piece), resident * piece);
    }
  }
  self.modemvoiceOutput = [];
  M._web_release();
  return { status, bytes };
}

// Peaks for a waveform: per column the lowest and highest sample of a 16-bit mono WAV.
function wavPeaks(bytes, columns) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let offset = 12;
  let channels = 1;
  let bits = 16;
  let dataStart = -1;
  let dataLength = 0;
  while (offset + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(offset, offset + 4));
    const length = view.getUint32(offset + 4, true);
    if (id === 'fmt ') {
      channels = view.getUint16(offset + 10, true);
      bits = view.getUint16(offset + 22, true);
    } else if (id === 'data') {
      dataStart = offset + 8;
      dataLength = Math.min(length, bytes.length - dataStart);
      break;
    }
    offset += 8 + length + (length & 1);
  }
  if (dataStart < 0 || bits !== 16) return null;
  const frames = Math.floor(dataLength / (2 * channels));
  // The samples in place where they are aligned (WebAssembly and the browsers' machines are
  // little-endian), else a copy.
  const start = bytes.byteOffset + dataStart;
  const samples = start % 2 === 0
    ? new Int16Array(bytes.buffer, start, frames * channels)
    : new Int16Array(bytes.slice(dataStart, dataStart + frames * channels * 2).buffer);
  const low = new Float32Array(columns);
  const high = new Float32Array(columns);
  for (let column = 0; column < columns; column++) {
    const first = Math.floor((column * frames) / columns);
    const last = Math.min(frames, Math.max(first + 1, Math.floor(((column + 1) * frames) / columns)));
    let min = 0;
    let max = 0;
    for (let at = first * channels, end = last * channels; at < end; at += channels) {
      const value = samples[at];
      if (value < min) min = value;
      if (value > max) max = value;
    }
    low[column] = min / 32768;
    high[column] = max / 32768;
  }
  return { low, high };
}

const handlers = {
  async modems() {
    const M = await module();
    return JSON.parse(M.UTF8ToString(M._web_modems()));
  },

  async options() {
    const M = await module();
    return JSON.parse(M.UTF8ToString(M._web_options()));
  },

  async info({ name, bytes, options }) {
    const M = await module();
    const json = withInput(bytes, (size) =>
      withString(M, name, (namePointer) =>
        withString(M, optionText(options), (optionsPointer) =>
          M.UTF8ToString(M._web_info(size, namePointer, optionsPointer)))));
    return JSON.parse(json);
  },

  async convert({ name, bytes, options, peaks }) {
    const M = await module();
    withInput(bytes, (size) =>
      withString(M, name, (namePointer) =>
        withString(M, optionText(options), (optionsPointer) =>
          M._web_convert(size, namePointer, optionsPointer))));
    const result = takeOutput(M);
    if (result.bytes && peaks) result.peaks = wavPeaks(result.bytes, peaks);
    return result;
  },

  // Decoded samples (one Float32Array per channel) converted as a file would be; the module
  // fetches them from here as it reads.
  async samples({ channels, rate, options }) {
    const M = await module();
    self.modemvoiceChannels = channels;
    try {
      withString(M, optionText(options), (optionsPointer) =>
        M._web_convert_samples(rate, channels.length, channels.length ? channels[0].length : 0,
          optionsPointer));
    } finally {
      self.modemvoiceChannels = null;
    }
    return takeOutput(M);
  },

  // The module's memory now (it only grows, so after a call this is its peak) and the end of
  // its heap.
  async memory() {
    const M = await module();
    return { bytes: null, size: M.HEAPU8.length, heap: M._web_heap_end() };
  },

  async zip({ files }) {
    const entries = {};
    for (const file of files) entries[file.name] = [file.bytes, { level: 0 }];
    return { bytes: fflate.zipSync(entries) };
  },
};

self.onmessage = async (event) => {
  const { id, type } = event.data;
  currentJob = id;
  try {
    const result = await handlers[type](event.data);
    const transfer = result && result.bytes ? [result.bytes.buffer] : [];
    self.postMessage({ id, type: 'done', result }, transfer);
  } catch (error) {
    self.postMessage({ id, type: 'failed', message: inWords(error) });
  }
};

// The converter's own failures (an abort, memory it could not grow) are put in words; its
// texts ("Aborted(). Build with -s ASSERTIONS=1 ...") are for its developers. A module that
// stopped so is started afresh for the next call.
function inWords(error) {
  const text = String((error && error.message) || error);
  const fromModule = (typeof WebAssembly !== 'undefined' && error instanceof WebAssembly.RuntimeError) ||
    /Aborted|ASSERTIONS|RuntimeError|out of memory|Cannot enlarge memory|memory access out of bounds|unreachable/i.test(text);
  if (!fromModule) return text;
  modulePromise = null;
  return 'The converter ran out of memory or stopped while converting this file: use the modemvoice command for it.';
}
