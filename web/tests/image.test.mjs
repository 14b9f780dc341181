// SPDX-License-Identifier: MIT
// imgLoadImage in the page, where the browser decodes, against the native decoder: every image
// the native test-file writer made is loaded in the page through the module's C API and compared
// with the native decoder's pixels of the same file, or refused where the native decoder refuses.
// Twice: decoded on the decoder's worker, and in a browser without workers, on the main thread.
import assert from "node:assert/strict";
import fs from "node:fs";
import { before, describe, test } from "node:test";
import { PageTest, waitForEnd } from "./support.mjs";

const t = PageTest.forThisFile();

// The page, ended once its one frame is shown, so that its scripts may call the module's C API
// (no call of the program's own is waiting on the browser then), with the tools below.
async function openPage(workers) {
  const withoutWorkers = (page) =>
    page.addInitScript(() => {
      delete window.Worker;
    });
  const page = await t.open("?frames=1", { route: workers ? null : withoutWorkers, shared: true });
  await waitForEnd(page);
  await page.evaluate(() => {
    const gl = { RGBA: 0x1908, UNSIGNED_BYTE: 0x1401 };
    // Loads `url`'s file through imgLoadImage(path, flip): the record's fields and pixels, or
    // null for no record.
    window.loadImage = async (url, flip) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      Module.FS.writeFile("/image", bytes);
      const record = await Module.ccall("imgLoadImage", "number", ["string", "number"],
        ["/image", flip], { async: true });
      window.lastError = Module.ccall("imgLastError", "string", [], []);
      if (record === 0) return null;
      const [data, size, width, height, format, type, rowByteSize] =
        Module.HEAPU32.slice(record >> 2, (record >> 2) + 7);
      const image = { size, width, height, format, type, rowByteSize,
        rgba: Module.HEAPU8.slice(data, data + height * rowByteSize) };
      Module.ccall("imgDestroyImage", null, ["number"], [record]);
      image.glConstants = format === gl.RGBA && type === gl.UNSIGNED_BYTE;
      return image;
    };
    // How `image` differs from the native decoder's `expected` bytes, over the pixels that
    // `opaque` marks (all without it).
    window.compareImage = (image, expected, opaque) => {
      let differingBytes = 0;
      let largest = 0;
      let compared = 0;
      for (let pixel = 0; pixel < expected.length / 4; ++pixel) {
        if (opaque && opaque[pixel] === 0) continue;
        ++compared;
        for (let c = 0; c < 4; ++c) {
          const d = Math.abs(image.rgba[4 * pixel + c] - expected[4 * pixel + c]);
          if (d > 0) ++differingBytes;
          largest = Math.max(largest, d);
        }
      }
      return { differingBytes, largest, comparedBytes: 4 * compared };
    };
    window.upsideDown = (image) => {
      const rows = [];
      for (let y = image.height - 1; y >= 0; --y) {
        rows.push(image.rgba.subarray(y * image.rowByteSize, (y + 1) * image.rowByteSize));
      }
      const out = new Uint8Array(image.rgba.length);
      rows.forEach((row, y) => out.set(row, y * image.rowByteSize));
      return out;
    };
  });
  return page;
}

// Refusals whose reason the page's decoder tells in the native decoder's very words.
const sameReasons = ["jpeg-cmyk", "png-too-wide", "png-claims-16384", "jpeg-claims-16384",
  "not-an-image"];

for (const workers of [true, false]) {
  describe(workers ? "decoded on a worker" : "without workers, decoded on the main thread", () => {
    let page;
    before(async () => {
      page = await openPage(workers);
      assert.equal(await page.evaluate(() => typeof Worker), workers ? "function" : "undefined");
    });

    test("each image as the native decoder gives it, or refused as it refuses it", async (context) => {
      const cases = JSON.parse(fs.readFileSync(t.files.path("images/images.json"), "utf8"));
      for (const c of cases) {
        await context.test(c.name, async (subtest) => {
          const result = await page.evaluate(async (c) => {
            const image = await window.loadImage("/files/images/" + c.file, 0);
            if (image === null || c.pixels === null) {
              return { loaded: image !== null, reason: window.lastError };
            }
            const reason = window.lastError;
            const fetchBytes = async (name) =>
              new Uint8Array(await (await fetch("/files/images/" + name)).arrayBuffer());
            const expected = await fetchBytes(c.pixels);
            const opaque = c.opaque ? await fetchBytes(c.opaque) : null;
            const flipped = await window.loadImage("/files/images/" + c.file, 1);
            const unflipped = window.upsideDown(flipped);
            return {
              loaded: true,
              reason,
              record: [image.width, image.height, image.rowByteSize, image.size, image.glConstants],
              opaqueBytes: image.rgba.filter((_, i) => i % 4 === 3 && image.rgba[i] !== 255).length === 0,
              difference: window.compareImage(image, expected, opaque),
              all: window.compareImage(image, expected, null),
              flipIsUpsideDown: unflipped.every((byte, i) => byte === image.rgba[i]),
            };
          }, c);
          if (c.pixels === null) {
            assert.equal(result.loaded, false, "the native decoder refuses it");
            // Why, as imgLastError tells it: in the native decoder's words where the check is the
            // same one (the browser's decoders fail in words of their own).
            assert.notEqual(result.reason, "", "imgLastError says why");
            if (sameReasons.includes(c.name)) assert.equal(result.reason, c.reason);
            return;
          }
          assert.equal(result.loaded, true, "the native decoder takes it");
          assert.equal(result.reason, "", "imgLastError is empty after a load");
          assert.deepEqual(result.record, [c.width, c.height, 4 * c.width, 4 * c.width * c.height, true]);
          assert.ok(result.opaqueBytes, "every fourth byte is 255");
          assert.ok(result.flipIsUpsideDown, "flipped, the rows come in the opposite order");
          const { differingBytes, largest, comparedBytes } = result.difference;
          if (c.name === "default-texture" || c.differs !== "") {
            subtest.diagnostic(
              `${c.name}: ${differingBytes} of ${comparedBytes} bytes differ` +
                (c.differs !== "" ? ` (${c.differs}); all pixels: ${result.all.differingBytes} of ` +
                  `${result.all.comparedBytes} bytes, by ${result.all.largest} at most` : ""),
            );
          }
          assert.equal(largest, 0, `${differingBytes} of ${comparedBytes} bytes differ, by up to ${largest}`);
        });
      }
    });
  });
}
