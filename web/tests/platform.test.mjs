// SPDX-License-Identifier: MIT
// The platform's web backend on the browser's real WebGL: the checks program (web/tests/checks)
// runs each of its checks in the page and tells how it went. Twice: in a browser with WebGL 2,
// which the backend takes, and in one without (--disable-webgl2), where it takes WebGL 1.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startServer } from "../serve.mjs";
import { launchBrowser, webBuild } from "./support.mjs";

let server;
before(async () => {
  server = await startServer({ root: webBuild });
});
after(async () => {
  await server?.close();
});

for (const { webGL, flags } of [
  { webGL: 2, flags: [] },
  { webGL: 1, flags: ["--disable-webgl2"] },
]) {
  describe(`on WebGL ${webGL}`, () => {
    let browser;
    let results;
    let version;
    let consoleLines;
    before(async () => {
      browser = await launchBrowser(flags);
      const page = await browser.newPage();
      consoleLines = [];
      page.on("console", (message) => consoleLines.push(message.text()));
      page.on("pageerror", (error) => consoleLines.push("page error: " + error.message));
      await page.goto(server.url + "checks/");
      await page.waitForFunction(() => window.checksDone, null, { timeout: 60_000 });
      results = await page.evaluate(() => window.checks);
      version = await page.evaluate(() => window.checksWebGLVersion);
    });
    after(async () => {
      await browser?.close();
    });

    test("the web backend's checks", async (context) => {
      assert.equal(version, webGL, "the WebGL the window's context is");
      assert.ok(results.length > 0);
      for (const { name, failure } of results) {
        await context.test(name, () => assert.equal(failure, ""));
      }
    });

    test("the log's lines are the console's, as written", () => {
      assert.ok(consoleLines.includes("platform check: this line is for the console"));
      assert.deepEqual(consoleLines.filter((line) => line.startsWith("page error")), []);
    });
  });
}
