// SPDX-License-Identifier: MIT
// The viewer's controls on the page, as a user meets them in chromium: keys, a mouse's and a
// finger's drag, the frames S downloads against the native host's of the same pose, full screen,
// the keys' help, the first seconds' tip, messages that fade and keep clear of the character, and
// a frame limit in the address that the host would refuse.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import {
  PageTest,
  captureCanvas,
  clearColour,
  dropFiles,
  fileForDrop,
  installPixelTools,
  waitForFrames,
  waitForMessage,
  sameScene,
} from "./support.mjs";

const t = PageTest.forThisFile();

async function running(query = "", options = {}) {
  const page = await t.open(query, options);
  await page.waitForFunction(() => window.quillmere.status === "running");
  await installPixelTools(page);
  return page;
}

// The pose the page says the scene is paused at, once it says so (and is `pose`, when given).
async function pausedAt(page, pose = null) {
  const handle = await page.waitForFunction(
    (pose) => {
      const match = /^paused at ([0-9]+)°$/.exec(window.quillmere.sceneState);
      return match && (pose === null || Number(match[1]) === pose) ? Number(match[1]) : null;
    },
    pose,
    { timeout: 60_000 },
  );
  return handle.jsonValue();
}

// Presses S and keeps the picture the browser downloads in the page as window.shown[name].
async function saveFrame(page, name) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("s")]);
  const base64 = fs.readFileSync(await download.path()).toString("base64");
  const size = await page.evaluate(
    async ({ base64, name }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      window.shown = window.shown || {};
      window.shown[name] = await window.decodePng(new Blob([bytes]));
      return [window.shown[name].width, window.shown[name].height];
    },
    { base64, name },
  );
  return { file: download.suggestedFilename(), size };
}

// How far a picture the page keeps is from the native host's frame of `pose` at its size.
async function fromHostPose(page, name, pose) {
  const [width, height] = await page.evaluate(
    (name) => [window.shown[name].width, window.shown[name].height],
    name,
  );
  const url = t.files.hostFrame(width, height, ((pose % 360) + 360) % 360 + 1);
  return page.evaluate(
    async ({ name, url }) => window.meanDifference(window.shown[name], await window.fetchPng(url)),
    { name, url },
  );
}

describe("the scene's turn by key and by hand", () => {
  test("Space pauses: every frame the same, across a resize too; the arrows step one degree", async (context) => {
    const page = await running("", { width: 320, height: 240 });
    await page.keyboard.press(" ");
    const pose = await pausedAt(page);
    assert.deepEqual(await saveFrame(page, "a"), { file: "quillmere-0001.png", size: [320, 240] });
    await saveFrame(page, "b");
    assert.equal(await page.evaluate(() => window.meanDifference(window.shown.a, window.shown.b)), 0);
    const paused = await fromHostPose(page, "a", pose);
    context.diagnostic(`paused at ${pose}: ${paused.toFixed(3)} from the host's frame`);
    assert.ok(paused <= sameScene, `mean absolute difference ${paused}`);

    await page.setViewportSize({ width: 400, height: 300 });
    await waitForFrames(page, 3);
    assert.deepEqual((await saveFrame(page, "resized")).size, [400, 300]);
    assert.ok((await fromHostPose(page, "resized", pose)) <= sameScene, "the same pose, resized");

    await page.keyboard.press("ArrowRight");
    await pausedAt(page, (pose + 1) % 360);
    await saveFrame(page, "on");
    const on = await fromHostPose(page, "on", pose + 1);
    assert.ok(on <= sameScene, `a degree on: ${on}`);
    assert.ok((await fromHostPose(page, "on", pose)) > on, "closer to the pose a degree on");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await pausedAt(page, (pose + 359) % 360);

    await page.keyboard.press(" ");
    await page.waitForFunction(() => window.quillmere.sceneState === "");
    assert.deepEqual(
      await page.evaluate(() => window.quillmere.downloads),
      ["quillmere-0001.png", "quillmere-0002.png", "quillmere-0003.png", "quillmere-0004.png"],
    );
  });

  test("a mouse's drag turns the character, half a degree a point, and the turn goes on after", async () => {
    const page = await running("", { width: 320, height: 240 });
    await page.keyboard.press(" ");
    const pose = await pausedAt(page);
    await page.mouse.move(100, 120);
    await page.mouse.down();
    for (let x = 110; x <= 140; x += 10) await page.mouse.move(x, 120);
    await page.mouse.up();
    await pausedAt(page, (pose + 20) % 360);
    await saveFrame(page, "dragged");
    assert.ok((await fromHostPose(page, "dragged", pose + 20)) <= sameScene);

    await page.keyboard.press(" ");
    await page.mouse.move(200, 120);
    await page.mouse.down();
    await page.mouse.move(180, 120);
    await page.waitForFunction(() => /^turned by hand to /.test(window.quillmere.sceneState));
    await page.mouse.up();
    await page.waitForFunction(() => window.quillmere.sceneState === "");
  });

  test("a finger's drag turns it too", async () => {
    const page = await running("", { width: 320, height: 240, touch: true });
    await page.keyboard.press(" ");
    const pose = await pausedAt(page);
    const session = await page.context().newCDPSession(page);
    const touch = (type, x) =>
      session.send("Input.dispatchTouchEvent", {
        type,
        touchPoints: type === "touchEnd" ? [] : [{ x, y: 120 }],
      });
    await touch("touchStart", 200);
    for (let x = 190; x >= 160; x -= 10) await touch("touchMove", x);
    await touch("touchEnd");
    await pausedAt(page, (pose + 340) % 360);
  });
});

describe("full screen, saving and the keys' help", () => {
  test("F and the button fill the screen and leave it; the drawable follows the canvas", async () => {
    const page = await running("?frames=1000000", { width: 320, height: 240 });
    const shown = () =>
      page.evaluate(() => {
        const canvas = document.getElementById("canvas");
        return {
          fullscreen: document.fullscreenElement !== null,
          css: [canvas.clientWidth, canvas.clientHeight],
          drawable: [canvas.width, canvas.height],
          frame: window.quillmere.frameSize,
        };
      });
    await page.keyboard.press("f");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await waitForFrames(page, 3);
    const full = await shown();
    assert.equal(full.fullscreen, true);
    assert.deepEqual(full.drawable, full.css);
    assert.deepEqual(full.frame, full.css);
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press("f");
    await page.waitForFunction(() => document.fullscreenElement === null);
    await waitForFrames(page, 3);
    assert.deepEqual((await shown()).frame, [320, 240]);
  });

  test("H and ? show the keys over the scene, and Escape or H hides them", async () => {
    const page = await running();
    const keys = page.locator("#keys");
    assert.equal(await keys.isVisible(), false);
    await page.keyboard.press("h");
    await keys.waitFor({ state: "visible" });
    const rows = await page.locator("#keylist tr td:first-child").allTextContents();
    assert.deepEqual(rows, [
      "Space", "Left, Right", "drag (a finger too)", "S", "F, the button", "Esc", "H, ?",
    ]);
    await page.keyboard.press("Escape");
    await keys.waitFor({ state: "hidden" });
    await page.keyboard.press("?");
    await keys.waitFor({ state: "visible" });
    await page.keyboard.press("h");
    await keys.waitFor({ state: "hidden" });
  });
});

describe("the page's words", () => {
  test("a tip for the first seconds; messages that fade, clear of the character in a portrait window", async () => {
    const page = await running("", { width: 360, height: 740 });
    assert.ok(await page.locator("#tip").isVisible(), "the tip shows as the scene starts");
    // Two messages at once, the second of two lines.
    fs.writeFileSync(t.files.path("notes.txt"), "not a model\n");
    await dropFiles(page, [
      fileForDrop(t.files.folder, "notes.txt"),
      fileForDrop(t.files.folder, "broken.model"),
    ]);
    await waitForMessage(page, /^broken\.model: /);
    const messages = page.locator("#messages");
    await page.locator("#messages li").nth(1).waitFor({ state: "visible" });
    const box = await messages.boundingBox();
    // The character: the reddish pixels above the floor, which begins where the left edge's
    // pixels stop being the clear colour.
    await captureCanvas(page, "portrait");
    const character = await page.evaluate((clear) => {
      const { width, height, rgba } = window.shown.portrait;
      const box = { left: width, top: height, right: -1, bottom: -1 };
      let floor = 0;
      while (floor < height && [0, 1, 2].every((c) => rgba[4 * floor * width + c] === clear[c])) ++floor;
      for (let y = 0; y < floor; ++y) {
        for (let x = 0; x < width; ++x) {
          const [r, g, b] = rgba.slice(4 * (y * width + x), 4 * (y * width + x) + 3);
          if (r > g + 40 && r > b + 40) {
            box.left = Math.min(box.left, x);
            box.right = Math.max(box.right, x);
            box.top = Math.min(box.top, y);
            box.bottom = Math.max(box.bottom, y);
          }
        }
      }
      return box;
    }, clearColour);
    assert.ok(character.right >= 0, "the character is shown");
    const overlaps =
      box.x < character.right && box.x + box.width > character.left &&
      box.y < character.bottom && box.y + box.height > character.top;
    assert.ok(
      !overlaps,
      `the messages ${JSON.stringify(box)} cover the character ${JSON.stringify(character)}`,
    );

    await page.locator("#messages li").first().waitFor({ state: "detached", timeout: 30_000 });
    await page.locator("#messages li").first().waitFor({ state: "detached", timeout: 30_000 });
    await page.locator("#tip").waitFor({ state: "hidden", timeout: 30_000 });
    assert.equal(await page.locator("#hint").isVisible(), true, "the files' hint is back");
    assert.equal((await page.evaluate(() => window.quillmere.messages)).length, 2);
  });

  test("a frame limit the host would refuse is refused in one message, and nothing runs", async () => {
    const refusals = [
      ["abc", "frames=abc in the address: 'abc' is not a number"],
      ["", "frames= in the address: '' is not a number"],
      ["0", "frames=0 in the address: must be between 1 and 100000000"],
      ["-5", "frames=-5 in the address: must be between 1 and 100000000"],
      ["100000001", "frames=100000001 in the address: must be between 1 and 100000000"],
    ];
    for (const [value, message] of refusals) {
      const page = await t.open("?frames=" + value);
      await page.waitForFunction(() => window.quillmere.status === "failed");
      assert.deepEqual(await page.evaluate(() => window.quillmere.messages), [message]);
      assert.ok(await page.locator("#messages li.failure").isVisible());
      assert.equal(await page.evaluate(() => window.quillmere.log.length), 0, "the program never ran");
      await page.close();
    }
  });
});
