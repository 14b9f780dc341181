// SPDX-License-Identifier: MIT
// Meshes dropped on the page as they come, converted in the browser by the model tool's converter
// built to WebAssembly (fetched only then): the page shows them as the host shows the same files,
// from the very bytes `quillmere-model convert --fit` writes. Files are taken in the order they
// were dropped, and images WebGL would not take as they are are resized as the converter resizes
// a mesh's image (with its very functions, in its program).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  PageTest,
  dropFiles,
  fileForDrop,
  installPixelTools,
  sameScene,
  waitForEnd,
  waitForMessage,
} from "./support.mjs";

const t = PageTest.forThisFile();

async function runningPage(query = "") {
  const page = await t.open(query);
  page.requested = [];
  page.on("request", (request) => page.requested.push(new URL(request.url()).pathname));
  await page.waitForFunction(() => window.quillmere.status === "running");
  return page;
}

// How far the page's last frame is from the host's frame `frame` with `options`.
async function differenceFromHost(page, frame, options) {
  await installPixelTools(page);
  const hostFrame = t.files.hostFrame(640, 480, frame, options);
  return page.evaluate(
    async (url) => window.meanDifference(window.quillmere.lastFrame, await window.fetchPng(url)),
    hostFrame,
  );
}

describe("meshes dropped on the page", () => {
  const sets = [
    { what: "a GLB alone", files: ["cube.glb"], source: "the image embedded in cube.glb" },
    { what: "an OBJ with its MTL and PNG", files: ["cube.obj", "cube.mtl", "skin.png"], source: "skin.png" },
  ];
  for (const { what, files, source } of sets) {
    test(`${what}: the host's frame, from the bytes quillmere-model writes`, async (context) => {
      const mesh = files[0];
      const page = await runningPage("?frames=90");
      await dropFiles(page, files.map((name) => fileForDrop(t.files.folder, name)));
      await waitForEnd(page);
      const messages = await page.evaluate(() => window.quillmere.messages);
      assert.equal(messages.length, 1, messages.join("\n"));
      assert.match(messages[0], new RegExp(`^converted ${mesh}: \\d+ vertices, 12 triangles, `));
      assert.ok(messages[0].includes(`texture: cube.png (8 x 8) from ${source}`), messages[0]);

      const converted = await page.evaluate(() => {
        const { name, model, texture } = window.quillmere.converted;
        return { name, model: Array.from(model), texture: texture && Array.from(texture) };
      });
      const native = t.files.converted(mesh);
      assert.equal(converted.name, mesh);
      assert.deepEqual(Buffer.from(converted.model), native.model, "the model's bytes");
      assert.deepEqual(Buffer.from(converted.texture), native.texture, "the texture's bytes");

      const difference = await differenceFromHost(page, 90, ["--model", t.files.path(mesh)]);
      context.diagnostic(`frame 90 with ${mesh} against the host's: ${difference.toFixed(3)}`);
      assert.ok(difference <= sameScene, `mean absolute difference ${difference}`);
    });
  }

  // One page: a model file fetches no converter; a mesh of another format is named; the first
  // mesh, one the converter refuses, fetches it; and the page takes the formats it reads.
  test("the converter is fetched with the first mesh, and its formats are the page's", async () => {
    const page = await runningPage();
    const converterFiles = () => page.requested.filter((p) => /\/converter[-.]/.test(p));
    await dropFiles(page, [fileForDrop(t.files.folder, "sheet.model"), { name: "ship.lwo", zeros: 16 }]);
    await waitForMessage(page, /^ship\.lwo: /);
    assert.deepEqual(converterFiles(), [], "neither needs the converter");
    await dropFiles(page, [{ name: "empty.obj", zeros: 16 }]);
    await waitForMessage(page, /^empty\.obj: /);
    assert.deepEqual(converterFiles().sort(), ["/converter-worker.js", "/converter.js", "/converter.wasm"]);
    const state = await page.evaluate(async () => ({
      messages: window.quillmere.messages,
      shown: window.quillmere.log.length,
      endings: window.quillmere.meshEndings,
      formats: (await window.quillmere.convert({ op: "formats" })).line,
    }));
    assert.equal(state.messages.length, 3, state.messages.join("\n"));
    assert.equal(state.messages[0], "Showing sheet.model.");
    assert.match(state.messages[1], /^ship\.lwo: a LightWave file; the page converts OBJ, glTF, FBX, COLLADA, /);
    assert.match(state.messages[2], /^empty\.obj: cannot import empty\.obj: /);
    assert.equal(state.shown, 2, "the scene shown anew for sheet.model alone");
    const read = state.formats.split(";").map((pattern) => pattern.replace(/^\*\./, ""));
    assert.deepEqual([...state.endings].sort(), [...read].sort());
    for (const ending of ["obj", "gltf", "glb", "fbx", "dae", "stl", "ply", "3ds", "x", "blend"]) {
      assert.ok(read.includes(ending), `the converter reads .${ending}`);
    }
  });
});

describe("files dropped together", () => {
  test("are taken and reported in the order they were dropped", async () => {
    // The first takes longest to read, the mesh longest to take.
    const page = await runningPage();
    await dropFiles(page, [
      { name: "big.model", zeros: 32 << 20 },
      fileForDrop(t.files.folder, "cube.glb"),
      fileForDrop(t.files.folder, "sheet.model"),
    ]);
    await page.waitForFunction(() => window.quillmere.messages.length >= 3, null, { timeout: 60_000 });
    const messages = await page.evaluate(() => window.quillmere.messages);
    assert.equal(messages.length, 3, messages.join("\n"));
    assert.match(messages[0], /^big\.model: the module cannot load this model file/);
    assert.match(messages[1], /^converted cube\.glb: /);
    assert.equal(messages[2], "Showing sheet.model.");
  });
});

describe("images WebGL would not take as they are", () => {
  test("a mesh's texture comes from the converter with sides WebGL takes", async () => {
    const page = await runningPage("?frames=60");
    await dropFiles(page, ["odd.obj", "odd.mtl", "odd-size.png"].map((name) => fileForDrop(t.files.folder, name)));
    await waitForEnd(page);
    const messages = await page.evaluate(() => window.quillmere.messages);
    assert.equal(messages.length, 1, messages.join("\n"));
    assert.match(messages[0], /; texture: odd\.png \(256 x 256\) from odd-size\.png, .*, its 300 x 200 resampled/);
  });

  test("an image of sides that are not powers of two is resized as the converter resizes", async () => {
    const page = await runningPage();
    await dropFiles(page, [fileForDrop(t.files.folder, "odd-size.png")]);
    await waitForMessage(page, /^Showing odd-size\.png/);
    assert.deepEqual(await page.evaluate(() => window.quillmere.messages), [
      "Showing odd-size.png: resized from 300x200 to 256x256 pixels (in a browser a texture's sides must be powers of two).",
    ]);
  });

  test("an image larger than WebGL's largest texture is resized, and paints the character", async (context) => {
    const page = await runningPage("?frames=90");
    await dropFiles(page, [fileForDrop(t.files.folder, "long.png")]);
    await waitForEnd(page);
    assert.deepEqual(await page.evaluate(() => window.quillmere.messages), [
      "Showing long.png: resized from 16384x16 to 2048x16 pixels (this browser's largest texture is 8192 pixels a side).",
    ]);
    // The host takes the image as it is: the page's resized one paints nearly the same. Measured
    // at frame 90: 0.65 of 255; the character black, as the image uploaded as it is leaves it, 4.1.
    const difference = await differenceFromHost(page, 90, ["--texture", t.files.path("long.png")]);
    context.diagnostic(`frame 90 with long.png against the host's: ${difference.toFixed(3)}`);
    assert.ok(difference <= 1, `mean absolute difference ${difference}`);
  });
});
