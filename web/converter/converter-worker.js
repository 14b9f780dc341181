// SPDX-License-Identifier: MIT
// The page's mesh converter in a worker of its own, so that the scene goes on turning while a
// mesh is converted. page.js starts it when the first file that needs it is dropped; it then
// fetches the converter's program (converter.js, converter.wasm). Each request is answered in
// the order it came:
//
//   {id, op: "convert", mesh, files: [{name, bytes}]}
//       -> {id, ok, line, model (bytes), texture (bytes, or null)}
//   {id, op: "fit", name, width, height, rgba, maxSide} -> {id, ok, line, png (bytes)}
//   {id, op: "formats"} -> {id, ok, line: "*.3ds;*.blend;..."}
//
// `line` is what to tell the user: the converter's one line, the line the host says for the same
// files, or why it failed.
"use strict";

importScripts("converter.js");

function start() {
  return createConverter({
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  });
}
// A converter that stopped (a trap, as a stack overflow in the importer gives) is started anew
// for the next request.
let converter = start();
let serial = 0;

// The converter's answer, "ok\n<line>" or "failed\n<line>".
function answered(text) {
  const newline = text.indexOf("\n");
  return { ok: text.slice(0, newline) === "ok", line: text.slice(newline + 1) };
}

function removeTree(fs, path) {
  for (const name of fs.readdir(path)) {
    if (name === "." || name === "..") continue;
    const child = path + "/" + name;
    if (fs.isDir(fs.stat(child).mode)) removeTree(fs, child);
    else fs.unlink(child);
  }
  fs.rmdir(path);
}

function readIfThere(fs, path) {
  return fs.analyzePath(path).exists ? fs.readFile(path) : null;
}

// The mesh and the files dropped with it (its materials, images, buffers) side by side in one
// folder, as a user keeps them; the model and its texture written into another, named after the
// mesh as the host names them.
function convert(module, { mesh, files }) {
  const fs = module.FS;
  const folder = "/convert/" + ++serial;
  fs.mkdirTree(folder + "/in");
  fs.mkdirTree(folder + "/out");
  try {
    for (const file of files) fs.writeFile(folder + "/in/" + file.name, file.bytes);
    const stem = mesh.includes(".") ? mesh.slice(0, mesh.lastIndexOf(".")) : mesh;
    const model = folder + "/out/" + stem + ".model";
    const result = answered(
      module.ccall("quillmereConvert", "string", ["string", "string", "string", "number"], [
        folder + "/in/" + mesh,
        model,
        mesh,
        0,
      ]),
    );
    return {
      ...result,
      model: result.ok ? fs.readFile(model) : null,
      texture: result.ok ? readIfThere(fs, folder + "/out/" + stem + ".png") : null,
    };
  } finally {
    removeTree(fs, folder);
  }
}

function fit(module, { width, height, rgba, maxSide }) {
  const output = "/fitted-" + ++serial + ".png";
  const pixels = module._malloc(rgba.length);
  if (pixels === 0) return { ok: false, line: "out of memory resizing the image", png: null };
  try {
    module.HEAPU8.set(rgba, pixels);
    const result = answered(
      module.ccall("quillmereFitTexture", "string", ["number", "number", "number", "number", "string"], [
        pixels,
        width,
        height,
        maxSide,
        output,
      ]),
    );
    return { ...result, png: result.ok ? module.FS.readFile(output) : null };
  } finally {
    module._free(pixels);
    if (module.FS.analyzePath(output).exists) module.FS.unlink(output);
  }
}

const operations = {
  convert,
  fit,
  formats: (module) => answered(module.ccall("quillmereFormats", "string", [], [])),
};

let queue = Promise.resolve();
self.onmessage = (event) => {
  const request = event.data;
  queue = queue.then(async () => {
    let reply;
    try {
      reply = operations[request.op](await converter, request);
    } catch (error) {
      reply = { ok: false, line: "the converter stopped: " + error };
      converter = start();
    }
    const transfer = [reply.model, reply.texture, reply.png]
      .filter((bytes) => bytes instanceof Uint8Array)
      .map((bytes) => bytes.buffer);
    self.postMessage({ id: request.id, ...reply }, transfer);
  });
};
