// SPDX-License-Identifier: MIT
// The browser's side of the web image decoder (imageDecodeWeb.cpp), put before the program's
// code (a --pre-js of whatever links the assets layer in a browser): the one decode both take,
// and a preload plugin that starts decoding each PNG or JPEG file the page preloads as soon as
// its bytes are in, while the program's code is still being compiled and started.
//
// A decode begun ahead is only taken by imgLoadImage for the very bytes it would hand the
// browser (the file as prepared, after every check of its own), once: the record has the same
// pixels whether the browser decoded them ahead or not. One never asked for keeps its pixels
// for the page's life, as a preloaded file keeps its bytes.
"use strict";

Module["quillmereImages"] = (function () {
  // The browser's decode of `bytes` (a Uint8Array of the MIME type `type`) without colour
  // management, or turning by Exif orientation: { width, height, rgba } with the rows top row
  // first, or null when the browser cannot decode it, or it is not `width` x `height` pixels
  // (when given). Pixels come back through a 2D canvas.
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

  // Decodes begun ahead: { bytes, decoded (a promise of what decode gives) }.
  var ahead = [];

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) {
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
    return decode(bytes, type, width, height);
  }

  function typeOf(name) {
    if (/\.png$/i.test(name)) return "image/png";
    if (/\.jpe?g$/i.test(name)) return "image/jpeg";
    return null;
  }

  // The file is written as it is, at once; only its pixels come later.
  var plugin = {
    canHandle: function (name) {
      return typeOf(name) !== null;
    },
    handle: function (byteArray, name, onload) {
      ahead.push({ bytes: byteArray, decoded: decode(byteArray, typeOf(name)) });
      onload(byteArray);
    },
  };
  Module["preloadPlugins"] = Module["preloadPlugins"] || [];
  Module["preloadPlugins"].push(plugin);

  return { decodeOnce: decodeOnce };
})();
