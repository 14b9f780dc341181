// SPDX-License-Identifier: MIT
// The page's script: it starts the page's program (index.js, index.wasm and the preloaded
// index.data), is the terminal the program writes to (the fps readout, the messages over the
// scene, the console) and hands it the files a user drops on the page.
//
// The address may carry ?frames=N: the program then ends after N frames, as the host's --frames
// does, and keeps the last one's pixels in quillmere.lastFrame.
//
// window.quillmere tells how the page is doing: status ("loading", "running", "finished" or
// "failed"), frames shown (since the scene was last shown: a dropped file shows it anew) and the
// latest one's size when frames are kept, fps, the messages shown and the module's log lines.
"use strict";

(function () {
  const params = new URLSearchParams(window.location.search);
  const frameLimit = Math.max(0, Number.parseInt(params.get("frames") || "0", 10) || 0);
  const fpsElement = document.getElementById("fps");
  const messagesElement = document.getElementById("messages");
  const maxMessages = 6;

  const state = {
    status: "loading",
    frames: 0,
    frameSize: [0, 0],
    fps: 0,
    lastFrame: null,
    messages: [],
    log: [],
  };
  window.quillmere = state;

  function addMessage(text, failure) {
    state.messages.push(text);
    const item = document.createElement("li");
    item.textContent = text;
    if (failure) item.className = "failure";
    messagesElement.appendChild(item);
    while (messagesElement.children.length > maxMessages) messagesElement.firstChild.remove();
  }

  function fail(text) {
    state.status = "failed";
    addMessage(text, true);
  }

  // Frames per second over the last half second or more.
  let fpsFrames = 0;
  let fpsSince = performance.now();
  function countFrame(count, width, height) {
    state.frames = count;
    state.frameSize = [width, height];
    ++fpsFrames;
    const now = performance.now();
    if (now - fpsSince >= 500) {
      state.fps = (fpsFrames * 1000) / (now - fpsSince);
      fpsElement.textContent = state.fps.toFixed(0) + " fps";
      fpsFrames = 0;
      fpsSince = now;
    }
  }

  // Files the user dropped, waiting for the program to take them at its next refresh.
  const dropped = [];
  let droppedSerial = 0;

  function kindOf(name) {
    const lower = name.toLowerCase();
    if (lower.endsWith(".model")) return "model";
    if (lower.endsWith(".png") || lower.endsWith(".jpg") || lower.endsWith(".jpeg")) {
      return "texture";
    }
    return null;
  }

  async function takeFile(file) {
    const kind = kindOf(file.name);
    if (kind === null) {
      addMessage(file.name + ": drop a .model file, or a .png or .jpg image");
      return;
    }
    if (state.status !== "running") {
      addMessage(file.name + ": the scene is not running");
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const fs = window.Module.FS;
    if (!fs.analyzePath("/dropped").exists) fs.mkdir("/dropped");
    const path = "/dropped/" + ++droppedSerial;
    fs.writeFile(path, bytes);
    dropped.push({ kind: kind, path: path, name: file.name });
  }

  function takeFiles(files) {
    for (const file of files) takeFile(file).catch((error) => addMessage(file.name + ": " + error));
  }

  window.addEventListener("dragover", (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    document.body.classList.add("dragging");
  });
  window.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    takeFiles(event.dataTransfer.files);
  });
  const chooser = document.getElementById("files");
  chooser.addEventListener("change", () => {
    takeFiles(chooser.files);
    chooser.value = "";
  });

  // What the program calls (web/Page.cpp).
  const page = {
    frameLimit: () => frameLimit,
    // The module logs one line per problem besides its first, which names the GL renderer and
    // version ("... OpenGL ES 2.0 (WebGL 1.0 ...)").
    log(line) {
      console.log(line);
      state.log.push(line);
      if (!/ OpenGL ES \d/.test(line)) addMessage(line);
    },
    tell: (message) => addMessage(message),
    fail: fail,
    started() {
      state.status = "running";
    },
    framesShown: countFrame,
    lastFrame(width, height, number, rgba) {
      state.lastFrame = { width: width, height: height, number: number, rgba: rgba };
    },
    finished() {
      state.status = "finished";
    },
    peekDropped: () => (dropped.length > 0 ? dropped[0] : null),
    dropTaken: () => dropped.shift(),
  };

  if (typeof WebAssembly !== "object") {
    fail("This browser runs no WebAssembly, which the page's program is built in.");
    return;
  }
  window.Module = {
    canvas: document.getElementById("canvas"),
    quillmerePage: page,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => fail("The page's program stopped: " + what),
  };
  const program = document.createElement("script");
  program.src = "index.js";
  program.onerror = () => fail("The page's program (index.js) could not be loaded.");
  document.body.appendChild(program);
})();
