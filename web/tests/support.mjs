// SPDX-License-Identifier: MIT
// What the browser tests share: the builds they use, Debian's chromium driven by playwright-core,
// the page served by a server of their own, the native files they compare the page with, and
// pixel arithmetic done in the page itself (its decoders read the PNGs).
//
// QUILLMERE_WEB_BUILD (build/web) is the page; QUILLMERE_NATIVE_BUILD (build/default) the native
// build whose host and test-file writer the tests run.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startServer } from "../serve.mjs";

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
export const webBuild = path.resolve(process.env.QUILLMERE_WEB_BUILD || path.join(repository, "build", "web"));
export const nativeBuild = path.resolve(
  process.env.QUILLMERE_NATIVE_BUILD || path.join(repository, "build", "default"),
);

// The module's clear colour, (0.5, 0.4, 0.5) in 8 bits.
export const clearColour = [128, 102, 128];

// A frame further than this from the native host's frame of the same number (mean absolute
// difference over the colour channels, of 255) is not the same scene. Measured at frame 30 of
// 640x480: 0.06 (SwiftShader rasterises some edge pixels unlike llvmpipe); one degree of turn
// away (a frame miscounted) 0.26; without the mirror pass 0.72; the screen pass with a square
// projection 3.1; the model-view-projection matrix transposed 4.7.
export const sameScene = 0.2;

function onPath(program) {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(folder, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// Debian's chromium, headless, on SwiftShader's WebGL. The sandbox stays on unless the tests
// run as root, where chromium refuses it.
export async function launchBrowser(extraArgs = []) {
  const executablePath = onPath("chromium");
  if (executablePath === null) {
    throw new Error("chromium is not on PATH (bash scripts/setup.sh installs Debian's package)");
  }
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: [
      "--use-angle=swiftshader",
      "--enable-unsafe-swiftshader",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-sync",
      "--disable-component-update",
      ...extraArgs,
    ],
  });
}

// A scratch folder with the native files: the host's frames are written into it on demand, and
// web_test_files's images and models are made at once (served under /files/).
export class NativeFiles {
  constructor() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), "quillmere-web-test-"));
    const writer = path.join(nativeBuild, "bin", "web_test_files");
    const defaultTexture = path.join(nativeBuild, "lib", "quillmere", "demon.png");
    execFileSync(writer, [this.folder, defaultTexture], { stdio: "inherit" });
    this.frames = 0;
  }

  // The path of one of the files.
  path(name) {
    return path.join(this.folder, name);
  }

  // The native host's frame `frame` at `width` x `height` offscreen, with its further `options`
  // (--model FILE, ...); its address under /files/.
  hostFrame(width, height, frame, options = []) {
    const name = `host-${++this.frames}`;
    const out = path.join(this.folder, name);
    const size = `${width}x${height}`;
    execFileSync(
      path.join(nativeBuild, "bin", "quillmere"),
      ["--headless", "--size", size, "--frames", String(frame), "--still", String(frame), "--out", out,
        ...options],
      { stdio: ["ignore", "ignore", "pipe"] }, // its log line is told only when it fails
    );
    const [png] = fs.readdirSync(out);
    return `/files/${name}/${png}`;
  }

  // What `quillmere-model convert --fit` makes of the mesh `name` of the folder: the model's
  // bytes and its texture's (or null).
  converted(name) {
    const out = path.join(this.folder, `tool-${++this.frames}`);
    fs.mkdirSync(out);
    const model = path.join(out, path.parse(name).name + ".model");
    execFileSync(path.join(nativeBuild, "bin", "quillmere-model"), ["convert", "--fit", this.path(name), model], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    const texture = model.replace(/\.model$/, ".png");
    return { model: fs.readFileSync(model), texture: fs.existsSync(texture) ? fs.readFileSync(texture) : null };
  }

  remove() {
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// The browser and the server of one test file, and a page per test.
export class PageTest {
  // A test file's pages: its server and browser start before its first test and stop after its
  // last, and the pages each test opens are closed as it ends.
  static forThisFile() {
    const test = new PageTest();
    before(() => test.start());
    afterEach(() => test.closeTestPages());
    after(() => test.stop());
    return test;
  }

  async start() {
    this.testContexts = [];
    this.files = new NativeFiles();
    this.server = await startServer({ root: webBuild, mounts: { "/files/": this.files.folder } });
    this.browser = await launchBrowser();
  }

  // The browser for pages on WebGL `webGL`: 2, the one the page takes where the browser has it,
  // or 1, in a browser without WebGL 2 (started when first asked for).
  async browserFor(webGL) {
    if (webGL === 2) return this.browser;
    this.webGL1Browser ??= launchBrowser(["--disable-webgl2"]);
    return this.webGL1Browser;
  }

  // A page at `width` x `height` CSS pixels opened at `query` ("?frames=30") on WebGL `webGL`,
  // collecting its console lines; `route` may rewrite what the page loads before it is opened,
  // and `touch` gives it a touch screen. It is closed when the test that opened it ends
  // (`closeTestPages`), unless `shared`: a page the tests of a describe block share, opened in
  // its before hook, with a frame limit so that it stops drawing.
  async open(
    query = "",
    {
      width = 640,
      height = 480,
      scale = 1,
      route = null,
      touch = false,
      webGL = 2,
      shared = false,
    } = {},
  ) {
    const browser = await this.browserFor(webGL);
    const context = await browser.newContext({
      viewport: { width, height },
      deviceScaleFactor: scale,
      hasTouch: touch,
    });
    if (!shared) this.testContexts.push(context);
    const page = await context.newPage();
    page.consoleLines = [];
    page.on("console", (message) => page.consoleLines.push(message.text()));
    page.on("pageerror", (error) => page.consoleLines.push("page error: " + error.message));
    if (route !== null) await route(page);
    await page.goto(this.server.url + query);
    return page;
  }

  // Closes the pages the test opened. A page left open goes on drawing on the browser's frames
  // beside the next test's: on two cores the tests took up to seven times as long.
  async closeTestPages() {
    await Promise.all(this.testContexts.splice(0).map((context) => context.close()));
  }

  async stop() {
    await this.browser?.close();
    await (await this.webGL1Browser)?.close();
    await this.server?.close();
    this.files?.remove();
  }
}

// The file `name` of `folder`, to drop on the page.
export function fileForDrop(folder, name) {
  return { name, base64: fs.readFileSync(path.join(folder, name)).toString("base64") };
}

// Drops `files` on the canvas in one drop, as a user dragging them from their desktop: each
// {name, base64}, or {name, zeros} for that many zero bytes, made in the page.
export async function dropFiles(page, files) {
  const transfer = await page.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const file of files) {
      const bytes = file.base64 === undefined ? new Uint8Array(file.zeros)
        : Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name));
    }
    return transfer;
  }, files);
  await page.dispatchEvent("#canvas", "drop", { dataTransfer: transfer });
}

// Waits until a message shown on the page matches `pattern`.
export async function waitForMessage(page, pattern) {
  await page.waitForFunction(
    (source) => window.quillmere.messages.some((m) => new RegExp(source).test(m)),
    pattern.source,
    { timeout: 60_000 },
  );
}

export function status(page) {
  return page.evaluate(() => window.quillmere.status);
}

// Waits until the page's program has ended (a run with a frame limit) or failed.
export async function waitForEnd(page) {
  await page.waitForFunction(() => ["finished", "failed"].includes(window.quillmere.status), null, {
    timeout: 120_000,
  });
}

// Waits until `count` more frames have been shown than now.
export async function waitForFrames(page, count) {
  const from = await page.evaluate(() => window.quillmere.frames);
  await page.waitForFunction((target) => window.quillmere.frames >= target, from + count, {
    timeout: 120_000,
  });
}

// What the canvas shows (a screenshot, with the page's text over it hidden), as RGBA rows in the
// page: stored in window.shown under `name`. Returns its size.
export async function captureCanvas(page, name) {
  const overlays = "#corner, #bottom, #keys";
  await page.addStyleTag({ content: `${overlays} { visibility: hidden !important; }` });
  const png = await page.locator("#canvas").screenshot({ type: "png" });
  await page.addStyleTag({ content: `${overlays} { visibility: visible !important; }` });
  return page.evaluate(
    async ({ base64, name }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      window.shown = window.shown || {};
      window.shown[name] = await window.decodePng(new Blob([bytes]));
      return [window.shown[name].width, window.shown[name].height];
    },
    { base64: png.toString("base64"), name },
  );
}

// Installs in the page what the checks need: decodePng(blob) -> {width, height, rgba}, and
// meanDifference(a, b) over the colour channels of two images of one size.
export async function installPixelTools(page) {
  await page.evaluate(() => {
    window.decodePng = async (blob) => {
      const bitmap = await createImageBitmap(blob, {
        premultiplyAlpha: "none",
        colorSpaceConversion: "none",
      });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      return { width: bitmap.width, height: bitmap.height, rgba };
    };
    window.fetchPng = async (url) => window.decodePng(await (await fetch(url)).blob());
    window.meanDifference = (a, b) => {
      if (a.width !== b.width || a.height !== b.height) return Infinity;
      let sum = 0;
      for (let i = 0; i < a.rgba.length; i += 4) {
        for (let c = 0; c < 3; ++c) sum += Math.abs(a.rgba[i + c] - b.rgba[i + c]);
      }
      return sum / ((a.rgba.length / 4) * 3);
    };
  });
}
