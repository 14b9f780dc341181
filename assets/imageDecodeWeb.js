// SPDX-License-Identifier: MIT
// The browser's side of the web image decoder (imageDecodeWeb.cpp), put before the program's
// code (a --pre-js of whatever links the assets layer in a browser): the one decode every image
// takes, on a worker of its own where the browser has one, and a preload plugin that starts
// decoding each PNG or JPEG file the page preloads as soon as its bytes are unpacked.
//
// On a worker, a decode runs while the main thread runs the program: begun ahead, the page's
// texture is decoded while the program starts (its context, its model), which takes the main
// thread without a break until the module asks for the texture. A decode on the main thread
// waits for the program to give the browser its turn (createImageBitmap reads its bytes there).
//
// A decode begun ahead is only taken by imgLoadImage for the very bytes it would hand the
// browser (the file as prepared, after every check of its own), once: the record has the same
// pixels whether the browser decoded them ahead or not. One never asked for keeps its pixels
// for the page's life, as a preloaded file keeps its bytes.

Module["quillmereImages"] = (function () {
  // The browser's decode of `bytes` (a Uint8Array of the MIME type `type`) without colour
  // management, or turning by Exif orientation: { width, height, rgba } with the rows top row
  // first, or null when the browser cannot decode it, or it is not `width` x `height` pixels
  // (when given). Pixels come back through a 2D canvas. Runs on the worker as well: it uses
  // nothing but its arguments and what workers have.
  async function decode(bytes, type, width, height) {
    var bitmap = null;
    try {
      bitmap = await createImageBitmap(new Blob([bytes], { type: type }), {
        premultiplyAlpha: "none",
        colorSpaceConversion: "none",
      });
      if (width !== undefined && (bitmap.width !== width || bitmap.height !== height)) return null;
      width = bitmap.width;
      height = bitmap.height;
      var canvas =
        typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(width, height) : document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      var context = canvas.getContext("2d", { willReadFrequently: true });
      context.globalCompositeOperation = "copy";
      context.drawImage(bitmap, 0, 0);
      return { width: width, height: height, rgba: context.getImageData(0, 0, width, height).data };
    } catch (error) {
      return null;
    } finally {
      if (bitmap) bitmap.close();
    }
  }

  // The worker's code, given `decodeImage` (decode): a job { id, bytes (an ArrayBuffer it is
  // given), type, width, height } is answered at once with { id, started: true }, then with
  // { id, decoded }, the pixels' buffer handed over, decoded null when decode gave null.
  function serveDecodes(decodeImage) {
    // A worker's first 2D canvas has its GPU context made by the page's main thread, which the
    // worker waits for. Made as the worker starts, it is made while the main thread waits for the
    // worker to take its first job; made at the first decode, it would wait for the program,
    // which then holds the main thread until it asks for that very texture.
    try {
      var warm = new OffscreenCanvas(1, 1).getContext("2d", { willReadFrequently: true });
      warm.fillRect(0, 0, 1, 1);
      warm.getImageData(0, 0, 1, 1);
    } catch (error) {
      // decode tells its own failure.
    }
    self.onmessage = function (event) {
      var job = event.data;
      self.postMessage({ id: job.id, started: true });
      decodeImage(new Uint8Array(job.bytes), job.type, job.width, job.height).then(function (decoded) {
        if (decoded === null) {
          self.postMessage({ id: job.id, decoded: null });
          return;
        }
        var rgba = decoded.rgba;
        self.postMessage({ id: job.id, decoded: { width: decoded.width, height: decoded.height, rgba: rgba } }, [
          rgba.buffer,
        ]);
      });
    };
  }

  // Started with the program's script, so that it is up by the time the page's files are in.
  // Null where the browser has no workers that decode into an OffscreenCanvas, or gave none.
  var worker = null;
  // Jobs given to the worker: { started, done } called as it answers.
  var waiting = new Map();
  var nextJob = 1;
  try {
    if (typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof Blob !== "undefined") {
      var source = "(" + serveDecodes.toString() + ")(" + decode.toString() + ");\n";
      var url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
      worker.onmessage = function (event) {
        var job = waiting.get(event.data.id);
        if (!job) return;
        if (event.data.started) {
          job.hasStarted = true;
          job.started();
          return;
        }
        waiting.delete(event.data.id);
        job.done(event.data.decoded);
      };
      // A worker that cannot run (a policy of the page, an error in it) fails every job it was
      // given, which then runs on the main thread, as every decode from then on.
      worker.onerror = function () {
        worker = null;
        var failed = Array.from(waiting.values());
        waiting.clear();
        failed.forEach(function (job) {
          job.started();
          job.done(undefined);
        });
      };
    }
  } catch (error) {
    worker = null;
  }

  // decode, on the worker when there is one (the worker is given a copy of the bytes):
  // { decoded, started }, promises of what decode gives and of the worker having the job.
  function decodeAnywhere(bytes, type, width, height) {
    if (worker === null) {
      return { decoded: decode(bytes, type, width, height), started: Promise.resolve() };
    }
    var id = nextJob++;
    var copy = bytes.slice().buffer;
    var job = {};
    var started = new Promise(function (resolve) {
      job.started = resolve;
    });
    var done = new Promise(function (resolve) {
      job.done = resolve;
    });
    waiting.set(id, job);
    worker.postMessage({ id: id, bytes: copy, type: type, width: width, height: height }, [copy]);
    // A worker that takes no job (it never came up) leaves the job to the main thread.
    setTimeout(function () {
      if (job.hasStarted || !waiting.has(id)) return;
      waiting.delete(id);
      job.started();
      job.done(undefined);
    }, 2000);
    var decoded = done.then(function (result) {
      return result === undefined ? decode(bytes, type, width, height) : result;
    });
    return { decoded: decoded, started: started };
  }

  // Decodes begun ahead: { bytes, decoded (a promise of what decode gives) }.
  var ahead = [];

  // Four bytes at a time where both start on a multiple of four (a texture's megabyte takes the
  // program 5 ms byte by byte, on its way to the first frame), the rest one by one.
  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    var i = 0;
    if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
      var words = a.length >> 2;
      var a32 = new Int32Array(a.buffer, a.byteOffset, words);
      var b32 = new Int32Array(b.buffer, b.byteOffset, words);
      for (var w = 0; w < words; ++w) {
        if (a32[w] !== b32[w]) return false;
      }
      i = words << 2;
    }
    for (; i < a.length; ++i) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  // What decode gives for `bytes`: the decode begun ahead of those very bytes (given out once),
  // else one begun now.
  function decodeOnce(bytes, type, width, height) {
    for (var i = 0; i < ahead.length; ++i) {
      if (sameBytes(ahead[i].bytes, bytes)) {
        var decoded = ahead[i].decoded;
        ahead.splice(i, 1);
        return decoded;
      }
    }
    return decodeAnywhere(bytes, type, width, height).decoded;
  }

  function typeOf(name) {
    if (/\.png$/i.test(name)) return "image/png";
    if (/\.jpe?g$/i.test(name)) return "image/jpeg";
    return null;
  }

  // The file is written as it is once the worker has the job: the program, which starts then,
  // keeps the main thread until it asks for the texture, and a worker started moments before is
  // handed what it is sent only once the main thread is free.
  var plugin = {
    canHandle: function (name) {
      return typeOf(name) !== null;
    },
    handle: function (byteArray, name, onload) {
      var decode = decodeAnywhere(byteArray, typeOf(name));
      // Kept as a copy of its own, which starts on a multiple of four, as the bytes it is
      // compared with do (a file's bytes lie anywhere in the page's package).
      ahead.push({ bytes: byteArray.slice(), decoded: decode.decoded });
      decode.started.then(function () {
        onload(byteArray);
      });
    },
  };
  Module["preloadPlugins"] = Module["preloadPlugins"] || [];
  Module["preloadPlugins"].push(plugin);

  return { decodeOnce: decodeOnce };
})();
