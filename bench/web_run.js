// What the browser page does with a file, through the same calls under node
// (the web preset's carshufl-api.js): opens FILE, shuffles it with SEED and
// writes the bytes the page would download to OUT. bench/compare.py --only web
// times it against carshufl -o: standard output says how long the work took,
// from reading FILE to having written OUT ("seconds S"), which leaves out
// node's start and the compiling of the WebAssembly, as a page open already
// has them behind it.
//
// usage: node --no-experimental-fetch bench/web_run.js CARSHUFL_API_JS FILE SEED OUT
"use strict";
const fs = require("fs");
const path = require("path");

const [api, file, seed, out] = process.argv.slice(2);
if (!out) {
  console.error("usage: node bench/web_run.js CARSHUFL_API_JS FILE SEED OUT");
  process.exit(2);
}
require(path.resolve(api))().then((page) => {
  const call = (name, types, args) => page.ccall(name, "number", types || [], args || []);
  const result = () => page.HEAPU8.subarray(page._rrweb_result(), page._rrweb_result() + (page._rrweb_result_size() >>> 0));
  const start = process.hrtime.bigint();
  const bytes = fs.readFileSync(file);
  const room = page._rrweb_input(bytes.length);
  if (!room) throw new Error("no memory for the file");
  page.HEAPU8.set(bytes, room);
  call("rrweb_run_name", ["string"], [path.basename(file)]);
  const name = new TextDecoder().decode(result());
  if (call("rrweb_load", ["string"], [name]) !== 0 || call("rrweb_shuffle", ["string"], [seed]) !== 0 ||
      call("rrweb_save") !== 0) {
    process.stderr.write(new TextDecoder().decode(result()));
    process.exit(1);
  }
  fs.writeFileSync(out, result());
  console.log(`seconds ${Number(process.hrtime.bigint() - start) / 1e9}`);
});
