// SPDX-License-Identifier: MIT
// The page in Debian's chromium (SwiftShader's WebGL): what it shows against the native host's
// frames, what it logs, the files a user drops on it, resources that are missing or corrupt,
// resizes, and a browser without WebGL or without the vertex arrays the scene needs.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import {
  PageTest,
  captureCanvas,
  clearColour,
  dropFiles,
  fileForDrop,
  installPixelTools,
  launchBrowser,
  sameScene,
  status,
  waitForEnd,
  waitForFrames,
  waitForMessage,
  webBuild,
} from "./support.mjs";

// The module's first line names the GL it runs on: WebGL 2 where the browser has it, else 1.
const rendererLines = {
  2: /^WebKit WebGL OpenGL ES 3\.0 \(WebGL 2\.0/,
  1: /^WebKit WebGL OpenGL ES 2\.0 \(WebGL 1\.0/,
};

// Counts, in the upper and the lower half of an image: pixels of the clear colour, reddish ones
// (the character and its reflection) and the rest (the ground). And the colours of the corners.
async function regions(page, name) {
  return page.evaluate(
    ({ name, clear }) => {
      const { width, height, rgba } = window.shown[name];
      const pixel = (x, y) => Array.from(rgba.slice(4 * (y * width + x), 4 * (y * width + x) + 3));
      const count = (top, bottom) => {
        const counts = { clear: 0, red: 0, other: 0, all: 0 };
        for (let y = top; y < bottom; ++y) {
          for (let x = 0; x < width; ++x) {
            const [r, g, b] = pixel(x, y);
            if (r === clear[0] && g === clear[1] && b === clear[2]) ++counts.clear;
            else if (r > g + 40 && r > b + 40) ++counts.red;
            else ++counts.other;
            ++counts.all;
          }
        }
        return counts;
      };
      return {
        topCorners: [pixel(0, 0), pixel(width - 1, 0)],
        upper: count(0, height >> 1),
        lower: count(height >> 1, height),
      };
    },
    { name, clear: clearColour },
  );
}

const t = PageTest.forThisFile();

// On both of the page's paths: WebGL 2 (8-bit drawable, presented by a blit) and WebGL 1
// (half-float drawable, presented by a textured copy).
for (const webGL of [2, 1]) {
  describe(`the scene at 640x480 on WebGL ${webGL}, ended at frame 30`, () => {
    let page;
    before(async () => {
      page = await t.open("?frames=30", { webGL, shared: true });
      await waitForEnd(page);
      await installPixelTools(page);
      await captureCanvas(page, "canvas");
    });

    test("the program ran to its frame limit", async () => {
      assert.equal(await status(page), "finished");
      const frame = await page.evaluate(() => {
        const { width, height, number } = window.quillmere.lastFrame;
        return { width, height, number };
      });
      assert.deepEqual(frame, { width: 640, height: 480, number: 30 });
    });

    test("the canvas shows the clear colour, the character above, the ground and its reflection below", async () => {
      const shown = await regions(page, "canvas");
      assert.deepEqual(shown.topCorners, [clearColour, clearColour]);
      // The character stands in the upper half, on the clear colour.
      assert.ok(shown.upper.red > 0.02 * shown.upper.all, JSON.stringify(shown.upper));
      assert.ok(shown.upper.clear > 0.5 * shown.upper.all, JSON.stringify(shown.upper));
      // The ground fills most of the lower half, the mirror image in it.
      assert.ok(shown.lower.other > 0.4 * shown.lower.all, JSON.stringify(shown.lower));
      assert.ok(shown.lower.red > 0.005 * shown.lower.all, JSON.stringify(shown.lower));
    });

    test("frame 30 is the native host's frame 30, and the canvas shows its very pixels", async (context) => {
      const hostFrame = t.files.hostFrame(640, 480, 30);
      const difference = await page.evaluate(async (url) => {
        const frame = window.quillmere.lastFrame;
        return {
          host: window.meanDifference(frame, await window.fetchPng(url)),
          canvas: window.meanDifference(frame, window.shown.canvas),
        };
      }, hostFrame);
      context.diagnostic(
        `frame 30 at 640x480 on WebGL ${webGL} against the native host's: mean absolute difference ${difference.host.toFixed(3)} (tolerance ${sameScene})`,
      );
      assert.ok(difference.host <= sameScene, `mean absolute difference ${difference.host}`);
      assert.equal(difference.canvas, 0);
    });

    test("the console has the renderer line and nothing else of the module's", async () => {
      const log = await page.evaluate(() => window.quillmere.log);
      assert.equal(log.length, 1, log.join("\n"));
      assert.match(log[0], rendererLines[webGL]);
      assert.ok(page.consoleLines.includes(log[0]));
      assert.deepEqual(
        page.consoleLines.filter((line) => /GLError|page error/.test(line)),
        [],
      );
    });
  });
}

describe("the page's start", () => {
  test("the texture is decoded once, begun as the page's files come in, before the module starts", async () => {
    const page = await t.open("?frames=1", {
      route: (page) =>
        page.addInitScript(() => {
          // Decodes on the main thread, or handed to the decoder's worker.
          window.decodes = [];
          const createImageBitmap = window.createImageBitmap;
          window.createImageBitmap = function (...args) {
            window.decodes.push(performance.now());
            return createImageBitmap.apply(this, args);
          };
          const postMessage = Worker.prototype.postMessage;
          Worker.prototype.postMessage = function (...args) {
            window.decodes.push(performance.now());
            return postMessage.apply(this, args);
          };
          // The module's first line, as its renderer starts.
          const log = console.log;
          console.log = function (...args) {
            if (window.moduleStarted === undefined && / OpenGL ES \d/.test(String(args[0]))) {
              window.moduleStarted = performance.now();
            }
            return log.apply(this, args);
          };
        }),
    });
    await waitForEnd(page);
    const { decodes, moduleStarted } = await page.evaluate(() => ({
      decodes: window.decodes,
      moduleStarted: window.moduleStarted,
    }));
    assert.equal(decodes.length, 1, "one decode of demon.png");
    assert.ok(decodes[0] < moduleStarted, `begun at ${decodes[0]} ms, the module started at ${moduleStarted} ms`);
  });

  const servings = [
    ["as application/wasm", null],
    ["by a server that calls the binary octets", "application/octet-stream"],
  ];
  for (const [served, wasmType] of servings) {
    test(`the program's code, binary and files are fetched once each, served ${served}`, async () => {
      // index.html asks for them as the page begins; index.js takes them from page.js, asking
      // for none of its own. A binary that cannot be compiled as it streams in is compiled from
      // the same response.
      const page = await t.open("?frames=1", {
        route: async (page) => {
          page.asked = [];
          page.on("request", (request) => page.asked.push(new URL(request.url()).pathname));
          if (wasmType !== null) {
            const body = fs.readFileSync(path.join(webBuild, "index.wasm"));
            await page.route("**/index.wasm", (route) => route.fulfill({ body, contentType: wasmType }));
          }
        },
      });
      await waitForEnd(page);
      assert.equal(await status(page), "finished");
      for (const name of ["/index.js", "/index.wasm", "/index.data"]) {
        assert.equal(page.asked.filter((asked) => asked === name).length, 1, page.asked.join(" "));
      }
    });
  }

  test("the canvas has the drawable's size when its WebGL context is made", async () => {
    const page = await t.open("?frames=1", {
      width: 320,
      height: 200,
      scale: 2,
      route: (page) =>
        page.addInitScript(() => {
          window.contextsMade = [];
          const getContext = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
            if (this.id === "canvas") window.contextsMade.push([kind, this.width, this.height]);
            return getContext.call(this, kind, ...rest);
          };
        }),
    });
    await waitForEnd(page);
    const { contextsMade, frameSize } = await page.evaluate(() => ({
      contextsMade: window.contextsMade,
      frameSize: window.quillmere.frameSize,
    }));
    assert.deepEqual(frameSize, [640, 400]);
    assert.deepEqual(contextsMade[0], ["webgl2", 640, 400]);
  });

  test("a decoding worker that never answers leaves the texture to the main thread", async () => {
    const page = await t.open("?frames=1", {
      route: (page) =>
        page.addInitScript(() => {
          window.Worker = class {
            postMessage() {}
          };
        }),
    });
    await waitForEnd(page);
    const { status, log } = await page.evaluate(() => window.quillmere);
    assert.equal(status, "finished");
    assert.equal(log.length, 1, log.join("\n"));
  });
});

describe("files dropped on the page", () => {
  // As the host's --model and --texture: the frames counted from the scene shown anew.
  const overlays = [
    { file: "sheet.model", option: "--model" },
    { file: "stripes.png", option: "--texture" },
  ];
  for (const { file, option } of overlays) {
    test(`${file} shows as with the host's ${option}`, async (context) => {
      const page = await t.open("?frames=90");
      await page.waitForFunction(() => window.quillmere.status === "running");
      await dropFiles(page, [fileForDrop(t.files.folder, file)]);
      await waitForEnd(page);
      const messages = await page.evaluate(() => window.quillmere.messages);
      assert.deepEqual(messages, [`Showing ${file}.`]);
      await installPixelTools(page);
      const hostFrame = t.files.hostFrame(640, 480, 90, [option, t.files.path(file)]);
      const difference = await page.evaluate(
        async (url) => window.meanDifference(window.quillmere.lastFrame, await window.fetchPng(url)),
        hostFrame,
      );
      context.diagnostic(`frame 90 with ${file} against the host's: ${difference.toFixed(3)}`);
      assert.ok(difference <= sameScene, `mean absolute difference ${difference}`);
    });
  }

  test("a file the module cannot use gets one message, and the scene goes on as it was", async () => {
    const page = await t.open();
    await page.waitForFunction(() => window.quillmere.status === "running");
    const refused = [
      // The loader's own reason, as quillmere-model info gives it, rather than a pointer to that tool.
      {
        file: "broken.model",
        message:
          /^broken\.model: the module cannot load this model file: position data: position block's 49152 bytes of data at offset 46000 run past the end of the file \(88556 bytes\)$/,
      },
      { file: "wide.model", message: /^wide\.model: this model loads, but cannot be drawn: the positions/ },
      { file: "notes.txt", message: /^notes\.txt: drop a mesh \(OBJ, glTF, .*\) with the files it names, a \.model file, or a \.png or \.jpg image$/ },
    ];
    fs.writeFileSync(t.files.path("notes.txt"), "not a model\n");
    for (const { file, message } of refused) {
      await dropFiles(page, [fileForDrop(t.files.folder, file)]);
      await waitForMessage(page, message);
    }
    await waitForFrames(page, 10);
    const state = await page.evaluate(() => ({
      messages: window.quillmere.messages,
      log: window.quillmere.log,
      status: window.quillmere.status,
    }));
    assert.equal(state.messages.length, refused.length, state.messages.join("\n"));
    assert.equal(state.log.length, 1, "the module was not shown anew");
    assert.equal(state.status, "running");
  });
});

describe("a missing or corrupt resource", () => {
  // The page's preloaded files: the list in index.js, the bytes in index.data.
  const script = fs.readFileSync(path.join(webBuild, "index.js"), "utf8");
  const packageList = /loadPackage\((\{"files":.*?"package_uuid":"[^"]*"\})\)/.exec(script);
  const files = JSON.parse(packageList[1]).files;
  const entry = (name) => files.find((file) => file.filename === "/quillmere/" + name);

  const withoutFile = (name) => async (page) => {
    const list = JSON.parse(packageList[1]);
    list.files = list.files.filter((file) => file !== null && file.filename !== "/quillmere/" + name);
    const body = script.replace(packageList[0], `loadPackage(${JSON.stringify(list)})`);
    await page.route("**/index.js", (route) => route.fulfill({ body, contentType: "text/javascript" }));
  };
  const withZeroedFile = (name) => async (page) => {
    const data = fs.readFileSync(path.join(webBuild, "index.data"));
    data.fill(0, entry(name).start, entry(name).end);
    await page.route("**/index.data", (route) => route.fulfill({ body: data }));
  };

  const cases = [
    {
      what: "a page without its model file",
      route: withoutFile("demon.model"),
      line: "Cannot load resource demon.model: not found in the module's resources",
      character: "none",
    },
    {
      what: "a corrupt model file",
      route: withZeroedFile("demon.model"),
      line: "Cannot load resource demon.model: /quillmere/demon.model could not be read",
      character: "none",
    },
    {
      what: "a corrupt texture",
      route: withZeroedFile("demon.png"),
      line: "Cannot load resource demon.png: /quillmere/demon.png could not be read",
      character: "untextured",
    },
  ];
  for (const { what, route, line, character } of cases) {
    test(`${what}: the module's line in the console and on the page, and the rest drawn`, async () => {
      const page = await t.open("", { route });
      await page.waitForFunction(() => window.quillmere.status === "running");
      await waitForFrames(page, 5);
      assert.ok(page.consoleLines.includes(line), page.consoleLines.join("\n"));
      assert.ok((await page.evaluate(() => window.quillmere.messages)).includes(line));
      await installPixelTools(page);
      await captureCanvas(page, "canvas");
      const shown = await regions(page, "canvas");
      assert.deepEqual(shown.topCorners, [clearColour, clearColour]);
      assert.ok(shown.lower.other > 0.4 * shown.lower.all, "the ground is drawn");
      if (character === "none") {
        assert.equal(shown.upper.clear, shown.upper.all, "no character is drawn");
      } else {
        assert.equal(shown.upper.red, 0, "the character has no texture");
        assert.ok(shown.upper.other > 0.02 * shown.upper.all, "the character is drawn");
      }
    });
  }
});

describe("the canvas's size", () => {
  test("the drawable is the CSS size times the pixel ratio, and follows a resize", async () => {
    // Frames are kept (a limit beyond the test), so the page knows each one's size.
    const page = await t.open("?frames=1000000", { width: 320, height: 240, scale: 2 });
    const sizes = [];
    for (const [width, height] of [[320, 240], [400, 300]]) {
      await page.setViewportSize({ width, height });
      await waitForFrames(page, 3);
      sizes.push(
        await page.evaluate(() => {
          const canvas = document.getElementById("canvas");
          return { canvas: [canvas.width, canvas.height], frame: window.quillmere.frameSize };
        }),
      );
    }
    assert.deepEqual(sizes, [
      { canvas: [640, 480], frame: [640, 480] },
      { canvas: [800, 600], frame: [800, 600] },
    ]);
    assert.equal((await page.evaluate(() => window.quillmere.log)).length, 1);
  });
});

describe("a browser without WebGL", () => {
  test("gets one line of text in place of the scene", async () => {
    const browser = await launchBrowser(["--disable-webgl"]);
    try {
      const page = await browser.newPage();
      await page.goto(t.server.url);
      await page.waitForFunction(() => window.quillmere.status === "failed");
      // The platform's own log line, then the page's.
      const messages = await page.evaluate(() => window.quillmere.messages);
      assert.match(messages.at(-1), /^This browser gives the page no WebGL/);
      assert.equal(await page.locator("#messages li.failure").textContent(), messages.at(-1));
      assert.ok(await page.locator("#messages li.failure").isVisible());
    } finally {
      await browser.close();
    }
  });
});

describe("a WebGL without vertex array objects", () => {
  test("the page fails with the reason, stays failed, and nothing runs", async () => {
    // WebGL 1 as a browser without OES_vertex_array_object offers it: neither listed nor given.
    const withoutVertexArrays = () => {
      const name = "oes_vertex_array_object";
      const { getExtension, getSupportedExtensions } = WebGLRenderingContext.prototype;
      WebGLRenderingContext.prototype.getExtension = function (asked) {
        return String(asked).toLowerCase() === name ? null : getExtension.call(this, asked);
      };
      WebGLRenderingContext.prototype.getSupportedExtensions = function () {
        const listed = getSupportedExtensions.call(this);
        return listed && listed.filter((extension) => extension.toLowerCase() !== name);
      };
    };
    // A run that would end after a few frames: an end reported as "finished" is a failure lost.
    const page = await t.open("?frames=5", { webGL: 1, route: (page) => page.addInitScript(withoutVertexArrays) });
    await waitForEnd(page);
    // Many more animation frames than the run asked for.
    await page.evaluate(
      () => new Promise((resolve) => {
        let left = 30;
        const next = () => (--left > 0 ? requestAnimationFrame(next) : resolve());
        requestAnimationFrame(next);
      }),
    );
    const { status, messages, frames, log } = await page.evaluate(() => window.quillmere);
    assert.equal(status, "failed");
    assert.match(messages.at(-1), /^This browser's WebGL lacks vertex array objects \(OES_vertex_array_object\)/);
    assert.equal(await page.locator("#messages li.failure").textContent(), messages.at(-1));
    assert.ok(log.some((line) => /^GL_OES_vertex_array_object is not supported/.test(line)), log.join("\n"));
    assert.equal(frames, 0, "no frames counted");
    assert.equal(await page.locator("#tip").isVisible(), false, "no tip for a scene that is not there");
  });
});
