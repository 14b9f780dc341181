// SPDX-License-Identifier: MIT
// The page against a three.js page of the same scene (bench/page/three), both in Debian's chromium
// on SwiftShader, side by side in one run:
//
//   node bench/page/bench_page.mjs [--rounds N (7)] [--seconds S (4)] [--sizes 640x480,1280x720]
//                                  [--page DIR (build/web)] [--webgl1 yes] [--plot-data FILE]
//
// Each round opens, at every size, both pages in a fresh browser context of one browser, the
// order alternating from round to round, and measures of each:
// - the time to its first frame: from navigation to the first animation frame at which the page
//   says it has drawn a frame (window.quillmere.frames, window.peer.frames), so both are timed
//   alike, to within one animation frame;
// - frames per second over S seconds after one second of warm-up, as the page counts them.
// Frames are the browser's: its 60 Hz animation frames, which follow what SwiftShader has drawn
// (without the frame rate limit animation frames run far ahead of it).
//
// --webgl1 yes opens the page in a second browser, one without WebGL 2 (--disable-webgl2), where
// it runs on WebGL 1; three.js, which needs WebGL 2, stays in the first.
//
// The figures are the page's over three.js's, taken within each round: the median, the quartiles
// and the extremes over the rounds. The three.js page is bundled and minified with three.js
// (esbuild) into a scratch folder, with the module's demon.model and demon.png beside it (from
// the native build, build/default unless QUILLMERE_NATIVE_BUILD says).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../../web/serve.mjs";
import { launchBrowser, nativeBuild, webBuild } from "../../web/tests/support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, "..", "..");

function options() {
  const given = { rounds: 7, seconds: 4, sizes: "640x480,1280x720", page: webBuild, webgl1: "no", plotData: "" };
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, "").replace(/-(\w)/g, (_, c) => c.toUpperCase());
    if (!(name in given) || args[i + 1] === undefined) {
      console.error("usage: node bench/page/bench_page.mjs [--rounds N] [--seconds S] [--sizes WxH,...] " +
        "[--page DIR] [--webgl1 yes] [--plot-data FILE]");
      process.exit(2);
    }
    given[name] = typeof given[name] === "number" ? Number(args[i + 1]) : args[i + 1];
  }
  given.sizes = given.sizes.split(",").map((size) => size.split("x").map(Number));
  return given;
}

// The three.js page, bundled and minified, with the module's files beside it.
function buildPeer(folder) {
  const resources = path.join(nativeBuild, "lib", "quillmere");
  for (const name of ["demon.model", "demon.png"]) {
    fs.copyFileSync(path.join(resources, name), path.join(folder, name));
  }
  fs.copyFileSync(path.join(here, "three", "index.html"), path.join(folder, "index.html"));
  execFileSync("esbuild", [path.join(here, "three", "scene.js"), "--bundle", "--minify", "--format=esm",
    "--log-level=warning", `--outfile=${path.join(folder, "scene.js")}`], {
    env: { ...process.env, NODE_PATH: path.join(repository, "web", "node_modules") },
    stdio: "inherit",
  });
}

// Percentiles by linear interpolation between the closest ranks.
function spreadOf(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p) => {
    const rank = p * (sorted.length - 1);
    const below = Math.floor(rank);
    const above = Math.min(below + 1, sorted.length - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (rank - below);
  };
  return { median: at(0.5), q1: at(0.25), q3: at(0.75), min: sorted[0], max: sorted.at(-1) };
}

// "1.02 (0.99-1.04, 0.95-1.10)": the median, the quartiles, the extremes.
function describe(values, digits = 2) {
  const s = spreadOf(values);
  const n = (v) => v.toFixed(digits);
  return `${n(s.median)} (${n(s.q1)}-${n(s.q3)}, ${n(s.min)}-${n(s.max)})`;
}

// Both pages' first frame, timed alike: the first animation frame at which the page's state says
// a frame was drawn.
function firstFrameWatch() {
  window.firstFrameAt = null;
  const watch = () => {
    const state = window.quillmere || window.peer;
    if (state && state.frames > 0) {
      window.firstFrameAt = performance.now();
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
}

async function measure(browser, url, [width, height], seconds) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  try {
    const page = await context.newPage();
    await page.addInitScript(firstFrameWatch);
    await page.goto(url);
    await page.waitForFunction(() => window.firstFrameAt !== null, null, { timeout: 120_000 });
    const firstFrame = await page.evaluate(() => window.firstFrameAt);
    const fps = await page.evaluate(async (ms) => {
      const state = () => window.quillmere || window.peer;
      if (state().status !== "running") throw new Error(`the page is ${state().status}`);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const from = state().frames;
      const start = performance.now();
      await new Promise((resolve) => setTimeout(resolve, ms));
      return ((state().frames - from) * 1000) / (performance.now() - start);
    }, seconds * 1000);
    const status = await page.evaluate(() => (window.quillmere || window.peer).status);
    if (status !== "running") throw new Error(`${url}: the page is ${status}`);
    return { firstFrame, fps };
  } finally {
    await context.close();
  }
}

const given = options();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quillmere-bench-page-"));
try {
  buildPeer(scratch);
  const server = await startServer({ root: given.page, mounts: { "/three/": scratch } });
  const browser = await launchBrowser();
  const pageBrowser = given.webgl1 === "yes" ? await launchBrowser(["--disable-webgl2"]) : browser;
  const browsers = { page: pageBrowser, three: browser };
  const pages = { page: server.url, three: server.url + "three/" };
  const runs = new Map(given.sizes.map((size) => [size.join("x"), { page: [], three: [] }]));
  try {
    for (let round = 0; round < given.rounds; ++round) {
      for (const size of given.sizes) {
        const order = round % 2 === 0 ? ["page", "three"] : ["three", "page"];
        for (const which of order) {
          runs.get(size.join("x"))[which].push(await measure(browsers[which], pages[which], size, given.seconds));
        }
      }
      process.stderr.write(`bench_page: round ${round + 1} of ${given.rounds}\n`);
    }
  } finally {
    await browser.close();
    if (pageBrowser !== browser) await pageBrowser.close();
    await server.close();
  }

  const webGL = given.webgl1 === "yes" ? ", on WebGL 1," : "";
  console.log(`The page (${given.page})${webGL} against three.js ${threeVersion()}, ${given.rounds} rounds ` +
    `of ${given.seconds} s, chromium ${chromiumVersion()} on SwiftShader, its 60 Hz animation frames.`);
  console.log("Median (quartiles, extremes) over the rounds; ratios are the page's over three.js's, per round.");
  const plot = [];
  for (const [size, { page, three }] of runs) {
    const fps = (r) => r.map((m) => m.fps);
    const first = (r) => r.map((m) => m.firstFrame);
    const fpsRatios = page.map((m, i) => m.fps / three[i].fps);
    const firstRatios = page.map((m, i) => m.firstFrame / three[i].firstFrame);
    console.log(`\n${size}`);
    console.log(`  frames per second   page ${describe(fps(page), 1)}   three.js ${describe(fps(three), 1)}`);
    console.log(`                      ratio ${describe(fpsRatios)}`);
    console.log(`  first frame (ms)    page ${describe(first(page), 0)}   three.js ${describe(first(three), 0)}`);
    console.log(`                      ratio ${describe(firstRatios)} (below 1: the page's comes first)`);
    const [w, h] = size.split("x").map(Number);
    const s = (values) => {
      const { median, q1, q3 } = spreadOf(values);
      return `${median} ${q1} ${q3}`;
    };
    plot.push(`${w * h} ${s(fps(page))} ${s(fps(three))} ${s(first(page))} ${s(first(three))}`);
  }
  if (given.plotData) {
    fs.writeFileSync(given.plotData, "# pixels, then median q1 q3 of: page fps, three.js fps, page first frame ms, " +
      "three.js first frame ms\n" + plot.join("\n") + "\n");
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}

function threeVersion() {
  return JSON.parse(fs.readFileSync(path.join(repository, "web", "node_modules", "three", "package.json"))).version;
}

function chromiumVersion() {
  try {
    const version = execFileSync("chromium", ["--version"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    return /[\d.]+/.exec(version)[0];
  } catch {
    return "(version unknown)";
  }
}
