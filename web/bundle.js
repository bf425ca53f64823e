// Writes engine.js: the worker's whole source (the module's script, fflate, worker.js) as one
// string, so that the page can start the worker from a blob also when it is opened from disk.
'use strict';
const fs = require('fs');

const [output, ...inputs] = process.argv.slice(2);
const source = inputs.map((file) => fs.readFileSync(file, 'utf8')).join('\n;\n');
fs.writeFileSync(output,
  '// The conversion worker\'s source: the WebAssembly module, fflate and the worker.\n' +
  `var MODEMVOICE_WORKER_SOURCE = ${JSON.stringify(source)};\n`);
