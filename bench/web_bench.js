// Times an hour of RMD to a 16-bit WAV in the web page (headless Chromium, the page opened from
// disk and given the file through its input) side by side with the native command. Run by
// bench/web; prints one row per modem coding: the medians of alternating runs and their ratio.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { chromium } = require('playwright-core');

const [command, pageFile, chromiumPath, runsText, secondsText] = process.argv.slice(2);
const runs = Number(runsText);
const seconds = Number(secondsText);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'modemvoice-web-bench-'));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  // Speech-like noise at the modem's rate: pink noise under a syllable envelope, 16 bits.
  const speech = (rate) => {
    const file = path.join(work, `speech-${rate}.wav`);
    execFileSync('sox', ['-n', '-r', String(rate), '-c', '1', '-b', '16', file, 'synth',
      String(seconds), 'pinknoise', 'tremolo', '3', '90', 'vol', '0.5']);
    return file;
  };
  const codings = [['usr', '1', 8000], ['zyxel1496', '4', 9600], ['zyxel1496', '2', 9600]];
  const context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  console.log(`${seconds} s of audio at the modem's rate, medians of ${runs} alternating runs`);
  console.log('| RMD → WAV 16-bit | native (s) | page: conversion (s) | page: file to player (s) | ratio |');
  console.log('|---|---:|---:|---:|---:|');
  for (const [modem, compression, rate] of codings) {
    const source = speech(rate);
    const rmd = path.join(work, `${modem}-${compression}.rmd`);
    execFileSync(command, ['convert', source, rmd, '--modem', modem, '--compression', compression]);
    const native = [];
    const convert = [];
    const total = [];
    for (let run = 0; run < runs; run++) {
      const out = path.join(work, 'out.wav');
      const started = process.hrtime.bigint();
      const result = spawnSync(command, ['convert', rmd, out, '--wav-bits', '16']);
      native.push(Number(process.hrtime.bigint() - started) / 1e9);
      if (result.status !== 0) throw new Error(result.stderr.toString());
      fs.rmSync(out);

      const page = await context.newPage();
      await page.goto(`file://${pageFile}`);
      await page.waitForFunction(() => document.body.dataset.ready === 'true');
      const given = process.hrtime.bigint();
      await page.setInputFiles('#files', rmd);
      await page.evaluate(() => window.modemvoiceSettled());
      total.push(Number(process.hrtime.bigint() - given) / 1e9);
      const ms = await page.locator('li.file').first().getAttribute('data-convert-ms');
      if (!ms) throw new Error(await page.locator('li.file').first().innerText());
      convert.push(Number(ms) / 1000);
      await page.close();
    }
    const n = median(native);
    const c = median(convert);
    console.log(`| ${modem} ${compression} | ${n.toFixed(3)} | ${c.toFixed(3)} | ${median(total).toFixed(3)} | ${(c / n).toFixed(2)} |`);
  }
  await context.close();
  const size = fs.readdirSync(path.dirname(pageFile))
    .reduce((sum, name) => sum + fs.statSync(path.join(path.dirname(pageFile), name)).size, 0);
  console.log(`the page: ${size} bytes in ${fs.readdirSync(path.dirname(pageFile)).length} files`);
}

main().finally(() => fs.rmSync(work, { recursive: true, force: true })).catch((error) => {
  console.error(error);
  process.exit(1);
});
