// Test audio: deterministic speech-like signals, WAV files, and measures of likeness.
'use strict';

// Voiced syllables: harmonics of a gliding fundamental under a syllable envelope, with a little
// noise; interleaved frames in -1..1.
function speech(rate, channels, seconds) {
  const frames = Math.round(rate * seconds);
  const out = new Float64Array(frames * channels);
  let seed = 12345;
  let phase = 0;
  for (let i = 0; i < frames; i++) {
    const t = i / rate;
    const f0 = 150 + 50 * Math.sin(2 * Math.PI * 0.7 * t);
    phase += (2 * Math.PI * f0) / rate;
    let v = 0;
    for (let h = 1; h * f0 < Math.min(3400, rate / 2); h++) {
      const formant = Math.exp(-(((h * f0 - 700) / 400) ** 2)) + 0.5 * Math.exp(-(((h * f0 - 1800) / 500) ** 2));
      v += (formant / h ** 0.5) * Math.sin(h * phase);
    }
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const noise = (seed / 2147483648 - 0.5) * 0.02;
    const envelope = 0.5 - 0.5 * Math.cos(2 * Math.PI * 3 * t);
    for (let c = 0; c < channels; c++) out[i * channels + c] = (0.3 * v * envelope + noise) * (c ? 0.8 : 1);
  }
  return out;
}

// A 16-bit PCM WAV of interleaved frames.
function wavFile(frames, rate, channels) {
  const data = Buffer.alloc(frames.length * 2);
  for (let i = 0; i < frames.length; i++) {
    data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(frames[i] * 32767))), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// The first channel of a 16- or 32-bit PCM WAV, full scale 1: { rate, channels, samples }.
function wavSamples(bytes) {
  let offset = 12;
  let rate = 0;
  let channels = 1;
  let width = 2;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('latin1', offset, offset + 4);
    const length = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') {
      channels = bytes.readUInt16LE(offset + 10);
      rate = bytes.readUInt32LE(offset + 12);
      width = bytes.readUInt16LE(offset + 22) / 8;
      if (width !== 2 && width !== 4) throw new Error('not 16- or 32-bit');
    } else if (id === 'data') {
      const frames = Math.floor(Math.min(length, bytes.length - offset - 8) / (width * channels));
      const samples = new Float64Array(frames);
      for (let i = 0; i < frames; i++) {
        const at = offset + 8 + i * width * channels;
        samples[i] = width === 2 ? bytes.readInt16LE(at) / 32768 : bytes.readInt32LE(at) / 2147483648;
      }
      return { rate, channels, samples };
    }
    offset += 8 + length + (length & 1);
  }
  throw new Error('no data chunk');
}

// The largest difference between a and b over their common length.
function largestDifference(a, b) {
  let largest = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) largest = Math.max(largest, Math.abs(a[i] - b[i]));
  return largest;
}

// Signal to difference ratio of b against a, in dB, over their common length.
function snr(a, b) {
  const n = Math.min(a.length, b.length);
  let signal = 0;
  let difference = 0;
  for (let i = 0; i < n; i++) {
    signal += a[i] * a[i];
    difference += (a[i] - b[i]) ** 2;
  }
  return difference === 0 ? Infinity : 10 * Math.log10(signal / difference);
}

// The highest normalised correlation of b against a, b delayed by 0..maxLag samples.
function bestCorrelation(a, b, maxLag) {
  let best = -1;
  for (let lag = 0; lag <= maxLag; lag++) {
    const n = Math.min(a.length, b.length - lag);
    let ab = 0;
    let aa = 0;
    let bb = 0;
    for (let i = 0; i < n; i++) {
      ab += a[i] * b[i + lag];
      aa += a[i] * a[i];
      bb += b[i + lag] * b[i + lag];
    }
    if (aa > 0 && bb > 0) best = Math.max(best, ab / Math.sqrt(aa * bb));
  }
  return best;
}

module.exports = { speech, wavFile, wavSamples, snr, bestCorrelation, largestDifference };
