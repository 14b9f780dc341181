// SPDX-License-Identifier: MIT
// The page's script: it starts the page's program (index.js, index.wasm and the preloaded
// index.data), is the terminal the program writes to (the readouts, the messages over the scene,
// the console), hands it the files a user drops on the page, and shows what the viewer's controls
// ask for: the keys' help, the scene's state, a saved frame as a download, full screen.
//
// The address may carry ?frames=N: the program then ends after N frames, as the host's --frames
// does, and keeps the last one's pixels in quillmere.lastFrame. A value the host would refuse
// (not a whole number from 1 to 100000000) is refused, in one message, and nothing runs.
//
// window.quillmere tells how the page is doing: status ("loading", "running", "finished" or
// "failed", which stays), frames shown (since the scene was last shown: a dropped file shows it
// anew) and the latest one's size when frames are kept, fps, the messages shown, the module's log
// lines, the scene's state ("" while it turns, else "paused at 42°"), the frames downloaded, and
// what the converter made of the last mesh dropped.
"use strict";

(function () {
  const params = new URLSearchParams(window.location.search);
  const fpsElement = document.getElementById("fps");
  const messagesElement = document.getElementById("messages");
  // At most this many messages at once, each for a few seconds (a failure stays).
  const maxMessages = 3;
  const messageSeconds = 6;

  const state = {
    status: "loading",
    frames: 0,
    frameSize: [0, 0],
    fps: 0,
    lastFrame: null,
    messages: [],
    log: [],
    sceneState: "",
    downloads: [],
    converted: null, // what the converter made of the last mesh dropped: {name, model, texture}
  };
  window.quillmere = state;

  // Shows `element` for `seconds`, then fades it out and calls `gone`.
  function fadeAfter(element, seconds, gone) {
    setTimeout(() => {
      element.classList.add("faded");
      setTimeout(gone, 1000);
    }, seconds * 1000);
  }

  // The readouts and the messages, left out of the page's layout until the first frame is in.
  function showText() {
    document.body.classList.remove("starting");
  }

  function addMessage(text, failure) {
    showText();
    state.messages.push(text);
    const item = document.createElement("li");
    item.textContent = text;
    if (failure) item.className = "failure";
    else fadeAfter(item, messageSeconds, () => item.remove());
    messagesElement.appendChild(item);
    while (messagesElement.children.length > maxMessages) messagesElement.firstChild.remove();
  }

  // The number of frames ?frames= asks for (0 without it), or why it cannot be one: as the host
  // takes --frames, a whole number from 1 to 100000000.
  function frameLimitAsked() {
    if (!params.has("frames")) return { limit: 0 };
    const text = params.get("frames");
    if (!/^-?[0-9]+$/.test(text)) return { problem: `'${text}' is not a number` };
    const value = Number(text);
    if (value < 1 || value > 100000000) return { problem: "must be between 1 and 100000000" };
    return { limit: value };
  }
  const asked = frameLimitAsked();
  const frameLimit = asked.limit || 0;

  function fail(text) {
    state.status = "failed";
    addMessage(text, true);
  }

  // A failure is the page's last word: what the program tells after it (the end of a run in which
  // a scene dropped on the page could not be shown) leaves the page failed.
  const failed = () => state.status === "failed";

  // Frames per second over the last half second or more.
  let fpsFrames = 0;
  let fpsSince = performance.now();
  function countFrame(count, width, height) {
    if (state.frames === 0) showText();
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

  // What the page takes, by a file's ending: the module's own model files and textures as they
  // are, and meshes of the formats its converter reads (the model tool's converter, built into
  // converter.wasm with these importers), together with the files dropped with them (materials,
  // images, buffers), which lie beside them as a user keeps them.
  const meshFormats = {
    obj: "OBJ",
    gltf: "glTF",
    glb: "glTF",
    fbx: "FBX",
    dae: "COLLADA",
    zae: "COLLADA",
    xml: "COLLADA",
    stl: "STL",
    ply: "PLY",
    "3ds": "3DS",
    prj: "3DS",
    x: "DirectX",
    blend: "Blender",
  };
  const imageEndings = ["png", "jpg", "jpeg"];
  // Meshes of the formats assimp reads that the page's converter leaves out, named for the user:
  // the native quillmere-model converts them.
  const otherFormats = {
    "3mf": "3MF",
    ac: "AC3D",
    amf: "AMF",
    ase: "3ds Max ASE",
    b3d: "Blitz3D",
    bvh: "BioVision motion",
    cob: "trueSpace",
    dxf: "AutoCAD DXF",
    hmp: "3D GameStudio terrain",
    ifc: "IFC",
    irr: "Irrlicht scene",
    irrmesh: "Irrlicht mesh",
    lwo: "LightWave",
    lws: "LightWave scene",
    lxo: "Modo",
    m3d: "Model 3D",
    md2: "Quake II",
    md3: "Quake III",
    md5mesh: "Doom 3",
    mdl: "Quake or Half-Life",
    ms3d: "MilkShape 3D",
    ndo: "Nendo",
    nff: "Neutral File Format",
    off: "Object File Format",
    ogex: "OpenGEX",
    pmx: "MikuMikuDance",
    q3o: "Quick3D",
    smd: "Valve SMD",
    x3d: "X3D",
    xgl: "XGL",
    zgl: "XGL",
  };
  const takenFormats = [...new Set(Object.values(meshFormats))].join(", ");

  function endingOf(name) {
    const dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  }

  function kindOf(name) {
    const ending = endingOf(name);
    if (ending === "model") return "model";
    if (imageEndings.includes(ending)) return "texture";
    if (ending in meshFormats) return "mesh";
    return null;
  }

  function refusal(name) {
    const ending = endingOf(name);
    if (ending in otherFormats) {
      return `${name}: a ${otherFormats[ending]} file; the page converts ${takenFormats} meshes ` +
        `(quillmere-model convert reads ${otherFormats[ending]} files too)`;
    }
    return `${name}: drop a mesh (${takenFormats}) with the files it names, a .model file, ` +
      `or a .png or .jpg image`;
  }

  // What the user dropped, in the order they dropped it, for the program to take at its next
  // refresh (web/Page.cpp): {kind ("model", "texture", "fitted" or "message"), path, name,
  // report, texture}. An entry is taken only once it is ready (read, converted or resized), and
  // holds back those after it.
  const dropped = [];
  let droppedSerial = 0;

  function waitingEntry(atFront = false) {
    const entry = { ready: false, kind: "message", path: "", name: "", report: "", texture: "" };
    if (atFront) dropped.unshift(entry);
    else dropped.push(entry);
    return entry;
  }

  function fill(entry, fields) {
    Object.assign(entry, fields, { ready: true });
  }

  function writeDropped(bytes, ending) {
    const fs = window.Module.FS;
    if (!fs.analyzePath("/dropped").exists) fs.mkdir("/dropped");
    const path = "/dropped/" + ++droppedSerial + ending;
    fs.writeFile(path, bytes);
    return path;
  }

  // The converter runs in a worker of its own, started (and its program fetched) when the first
  // file that needs it comes.
  let converter = null;
  const pending = new Map();
  let requestSerial = 0;
  function convert(request) {
    if (converter === null) {
      converter = new Worker("converter-worker.js");
      converter.onmessage = (event) => {
        const reply = event.data;
        pending.get(reply.id)(reply);
        pending.delete(reply.id);
      };
      converter.onerror = (event) => {
        event.preventDefault();
        for (const resolve of pending.values()) {
          resolve({ ok: false, line: "the converter could not be started (" + event.message + ")" });
        }
        pending.clear();
        converter = null;
      };
    }
    const id = ++requestSerial;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      converter.postMessage({ id, ...request });
    });
  }
  // The endings of the meshes the page takes, and its converter's own answers (what it tells the
  // tests).
  state.meshEndings = Object.keys(meshFormats);
  state.convert = convert;

  async function takeAsItIs(entry, file, kind) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    fill(entry, { kind, path: writeDropped(bytes, ""), name: file.name });
  }

  async function takeMesh(entry, mesh, others) {
    const files = await Promise.all(
      [mesh, ...others].map(async (file) => ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) })),
    );
    const reply = await convert({ op: "convert", mesh: mesh.name, files });
    if (!reply.ok) {
      fill(entry, { kind: "message", report: `${mesh.name}: ${reply.line}` });
      return;
    }
    state.converted = { name: mesh.name, model: reply.model, texture: reply.texture };
    fill(entry, {
      kind: "model",
      path: writeDropped(reply.model, ".model"),
      name: mesh.name,
      report: reply.line,
      texture: reply.texture ? writeDropped(reply.texture, ".png") : "",
    });
  }

  // One drop, taken in its order: each mesh with the other files dropped with it, each model file
  // and (when no mesh came with them) each image as it is, and a message for each other file.
  function takeFiles(fileList) {
    const files = Array.from(fileList);
    if (state.status !== "running") {
      for (const file of files) addMessage(file.name + ": the scene is not running");
      return;
    }
    const meshes = files.filter((file) => kindOf(file.name) === "mesh");
    const companions = files.filter((file) => !["mesh", "model"].includes(kindOf(file.name)));
    for (const file of files) {
      const kind = kindOf(file.name);
      let work;
      if (kind === "mesh") {
        work = (entry) => takeMesh(entry, file, companions);
      } else if (kind === "model" || (kind === "texture" && meshes.length === 0)) {
        work = (entry) => takeAsItIs(entry, file, kind);
      } else if (meshes.length === 0) {
        work = async (entry) => fill(entry, { kind: "message", report: refusal(file.name) });
      } else {
        continue; // one of the files the meshes name
      }
      const entry = waitingEntry();
      work(entry).catch((error) => fill(entry, { kind: "message", report: `${file.name}: ${error}` }));
    }
  }

  // The program asks for a texture WebGL would not take as it is to be resized as the converter
  // resizes its own; it comes back first in line.
  async function fitTexture(name, rgba, width, height, maxSide, why) {
    const entry = waitingEntry(true);
    try {
      const reply = await convert({ op: "fit", name, width, height, rgba, maxSide });
      if (reply.ok) {
        fill(entry, { kind: "fitted", path: writeDropped(reply.png, ".png"), name, report: `${reply.line} (${why})` });
      } else {
        fill(entry, { kind: "message", report: `${name}: ${reply.line} (${why})` });
      }
    } catch (error) {
      fill(entry, { kind: "message", report: `${name}: ${error}` });
    }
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

  // The viewer's controls: the keys' help, the scene's state, full screen, and frames saved.
  const keysElement = document.getElementById("keys");
  const stateElement = document.getElementById("state");
  const fullscreenButton = document.getElementById("fullscreen");

  function showKeys(shown) {
    keysElement.hidden = !shown;
  }
  // Escape is the browser's for full screen; with the help shown, it hides the help.
  window.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !keysElement.hidden) showKeys(false);
  });
  keysElement.addEventListener("click", () => showKeys(false));

  function setKeys(text) {
    const table = document.getElementById("keylist");
    table.replaceChildren();
    for (const line of text.split("\n").filter((l) => l.length > 0)) {
      const row = table.insertRow();
      for (const cell of line.split("\t")) row.insertCell().textContent = cell;
    }
  }

  function toggleFullscreen() {
    const page = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (page.requestFullscreen) page.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener("click", () => {
    toggleFullscreen();
    // A focused button would take Space for itself.
    fullscreenButton.blur();
  });
  document.addEventListener("fullscreenchange", () => {
    fullscreenButton.setAttribute("aria-pressed", document.fullscreenElement ? "true" : "false");
  });

  // A frame (RGBA rows, top row first) as quillmere-0001.png, quillmere-0002.png, ... in the
  // browser's downloads, encoded by the browser: a 2D canvas keeps opaque pixels as they are.
  function downloadFrame(width, height, rgba) {
    const name = "quillmere-" + String(state.downloads.length + 1).padStart(4, "0") + ".png";
    state.downloads.push(name);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
    canvas.toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    }, "image/png");
    addMessage(`Saving ${name} (${width}x${height}).`);
  }

  function topRowFirst(heap, bottomUp, width, height) {
    const rowBytes = width * 4;
    const rgba = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; ++y) {
      const from = bottomUp + (height - 1 - y) * rowBytes;
      rgba.set(heap.subarray(from, from + rowBytes), y * rowBytes);
    }
    return rgba;
  }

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
    // The tip takes the place of the files' hint for its first seconds, the hint coming back
    // after it: two lines at the foot of the page where there is room for no more.
    started() {
      if (failed()) return;
      state.status = "running";
      const tip = document.getElementById("tip");
      const hint = document.getElementById("hint");
      tip.hidden = false;
      hint.hidden = true;
      fadeAfter(tip, messageSeconds, () => {
        tip.hidden = true;
        hint.hidden = false;
      });
    },
    framesShown: countFrame,
    lastFrame(width, height, number, rgba) {
      state.lastFrame = { width: width, height: height, number: number, rgba: rgba };
    },
    finished() {
      if (!failed()) state.status = "finished";
    },
    peekDropped: () => (dropped.length > 0 && dropped[0].ready ? dropped[0] : null),
    dropTaken: () => dropped.shift(),
    fitTexture: fitTexture,
    setKeys: setKeys,
    toggleKeys: () => showKeys(keysElement.hidden),
    sceneState(text) {
      state.sceneState = text;
      stateElement.textContent = text;
    },
    downloadFrame: downloadFrame,
    topRowFirst: topRowFirst,
  };

  if (asked.problem !== undefined) {
    fail(`frames=${params.get("frames")} in the address: ${asked.problem}`);
    return;
  }
  if (typeof WebAssembly !== "object") {
    fail("This browser runs no WebAssembly, which the page's program is built in.");
    return;
  }
  const Module = {
    canvas: document.getElementById("canvas"),
    quillmerePage: page,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => fail("The page's program stopped: " + what),
  };
  window.Module = Module;
  function startProgram() {
    const program = document.createElement("script");
    program.src = "index.js";
    program.onerror = () => fail("The page's program (index.js) could not be loaded.");
    document.body.appendChild(program);
  }
  // index.html has asked for the binary and the preloaded files already, as the page began, so
  // that neither waits for index.js to come and ask: the binary is compiled by the time the
  // program's script has run, and its files are in. The files are handed over whole, before the
  // script runs (it takes them when it starts); without them (an error) it fetches its own.
  const downloads = window.quillmereDownloads;
  if (downloads === undefined) {
    startProgram();
    return;
  }
  Module.instantiateWasm = (imports, receiveInstance) => {
    downloads.wasm
      .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receiveInstance(instance, module)))
      .catch((error) => fail("The page's program (index.wasm) could not be started: " + error));
    return {};
  };
  downloads.data.then(
    (data) => {
      if (data !== null) Module.getPreloadedPackage = () => data;
      startProgram();
    },
    () => startProgram(),
  );
})();
