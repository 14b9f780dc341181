// SPDX-License-Identifier: MIT
// Measures the page beside the native host, on this machine, and prints the figures:
//
//   node web/measure.mjs [seconds per run (5)]
//
// - what the page transfers: each file's size as served and gzipped (level 9), at its first load
//   and when the first mesh is dropped (its converter);
// - frames per second at 640x480 and 1280x720 in Debian's chromium on SwiftShader, with the
//   browser's frame rate limit (its 60 Hz animation frames) and without it
//   (--disable-frame-rate-limit --disable-gpu-vsync), beside the native host offscreen on
//   llvmpipe (as fast as it renders, each frame read back) at the same sizes.
//
// A measurement, not a test: the figures depend on the machine and on what else runs on it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { startServer } from "./serve.mjs";
import { launchBrowser, nativeBuild, webBuild } from "./tests/support.mjs";

const seconds = Number(process.argv[2] || 5);
const sizes = [
  [640, 480],
  [1280, 720],
];

function transferSizes(names) {
  const rows = [];
  let total = 0;
  let totalGzip = 0;
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(webBuild, name));
    const gzip = zlib.gzipSync(bytes, { level: 9 }).length;
    rows.push(`  ${name.padEnd(19)} ${String(bytes.length).padStart(9)} bytes, gzip ${String(gzip).padStart(9)}`);
    total += bytes.length;
    totalGzip += gzip;
  }
  rows.push(`  ${"total".padEnd(19)} ${String(total).padStart(9)} bytes, gzip ${String(totalGzip).padStart(9)}`);
  return rows.join("\n");
}

async function pageFps(server, browser, width, height) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.quillmere.status === "running" && window.quillmere.frames > 60, null, {
    timeout: 120_000,
  });
  const fps = await page.evaluate(async (ms) => {
    const from = window.quillmere.frames;
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, ms));
    return ((window.quillmere.frames - from) * 1000) / (performance.now() - start);
  }, seconds * 1000);
  await context.close();
  return fps;
}

function nativeFps(width, height) {
  const frames = String(Math.round(seconds * 120));
  const summary = execFileSync(
    path.join(nativeBuild, "bin", "quillmere"),
    ["--headless", "--size", `${width}x${height}`, "--frames", frames],
    { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
  );
  const mean = Number(/frame time mean ([\d.]+) ms/.exec(summary)[1]);
  return 1000 / mean;
}

console.log(
  "Transfer (as served, and gzipped), at the first load:\n" +
    transferSizes(["index.html", "page.js", "page.css", "index.js", "index.wasm", "index.data"]),
);
console.log(
  "and with the first mesh dropped (the converter):\n" +
    transferSizes(["converter-worker.js", "converter.js", "converter.wasm"]),
);
const server = await startServer({ root: webBuild });
const capped = await launchBrowser();
const uncapped = await launchBrowser(["--disable-frame-rate-limit", "--disable-gpu-vsync"]);
console.log("\nFrames per second:");
console.log("  size       page (60 Hz frames)  page (no frame limit)  native host (offscreen)");
for (const [width, height] of sizes) {
  const a = await pageFps(server, capped, width, height);
  const b = await pageFps(server, uncapped, width, height);
  const n = nativeFps(width, height);
  console.log(`  ${(width + "x" + height).padEnd(10)} ${a.toFixed(1).padStart(19)}  ${b.toFixed(1).padStart(21)}  ${n.toFixed(1).padStart(23)}`);
}
await capped.close();
await uncapped.close();
await server.close();
