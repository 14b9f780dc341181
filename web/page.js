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
// latest one's size when frames are kept, fps, the messages shown, the module's log lines, and
// what the converter made of the last mesh dropped.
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
    converted: null, // what the converter made of the last mesh dropped: {name, model, texture}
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
    peekDropped: () => (dropped.length > 0 && dropped[0].ready ? dropped[0] : null),
    dropTaken: () => dropped.shift(),
    fitTexture: fitTexture,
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
