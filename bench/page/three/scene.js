// SPDX-License-Identifier: MIT
// The module's scene drawn with three.js, the yardstick of the page benchmark: the module's own
// demon.model (read by modelFile.js) and demon.png, turning one degree a frame about the same
// tilted axis under the same projection, above a Reflector ground that mirrors it through a
// 512x512 target each frame. MSAA is off, as on the page; the canvas fills the window at the
// device's pixel ratio, as the page's does. The build bundles and minifies this file with three.js.
//
// window.peer tells how it is doing, with the page's names: status ("loading", "running",
// "failed") and frames drawn.
import * as THREE from "three";
import { Reflector } from "three/examples/jsm/objects/Reflector.js";
import { readModel } from "../modelFile.js";

const state = { status: "loading", frames: 0, problem: "" };
window.peer = state;

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The image's pixels as they are (no colour conversion), its top row first, as the module
// uploads them.
async function loadTexture(url) {
  const blob = new Blob([await fetchBytes(url)], { type: "image/png" });
  const bitmap = await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  const texture = new THREE.Texture(bitmap);
  texture.flipY = false;
  texture.colorSpace = THREE.NoColorSpace;
  texture.needsUpdate = true;
  return texture;
}

async function loadCharacter(url) {
  const model = readModel(await fetchBytes(url));
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(model.positions.array, model.positions.size));
  geometry.setAttribute("uv", new THREE.BufferAttribute(model.texcoords.array, model.texcoords.size));
  geometry.setIndex(new THREE.BufferAttribute(model.elements, 1));
  return geometry;
}

function degrees(angle) {
  return (angle * Math.PI) / 180;
}

async function start() {
  THREE.ColorManagement.enabled = false;
  const canvas = document.getElementById("canvas");
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: false });
  renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight, false);
  const [geometry, texture] = await Promise.all([loadCharacter("demon.model"), loadTexture("demon.png")]);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0.5, 0.4, 0.5);
  const camera = new THREE.PerspectiveCamera(90, window.innerWidth / window.innerHeight, 5, 10000);
  const character = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ map: texture }));
  character.matrixAutoUpdate = false;
  scene.add(character);
  const ground = new Reflector(new THREE.PlaneGeometry(400, 400), {
    textureWidth: 512,
    textureHeight: 512,
    multisample: 0,
    color: 0x6a6a6a,
  });
  ground.position.set(0, -50, -250);
  ground.rotation.x = degrees(-90);
  scene.add(ground);

  // The character's pose: moved 150 up and 450 away, tipped by -90 degrees about x, turned by
  // `angle` about the tilted axis.
  const axis = new THREE.Vector3(0.7, 0.3, 1.0).normalize();
  const place = new THREE.Matrix4().makeTranslation(0, 150, -450).multiply(new THREE.Matrix4().makeRotationX(degrees(-90)));
  const turn = new THREE.Matrix4();
  let angle = 0;
  const frame = () => {
    if (canvas.width !== Math.round(window.innerWidth * window.devicePixelRatio)) {
      renderer.setSize(window.innerWidth, window.innerHeight, false);
      camera.aspect = window.innerWidth / window.innerHeight;
      camera.updateProjectionMatrix();
    }
    character.matrix.copy(place).multiply(turn.makeRotationAxis(axis, degrees(angle)));
    character.matrixWorldNeedsUpdate = true;
    renderer.render(scene, camera);
    angle += 1;
    ++state.frames;
    requestAnimationFrame(frame);
  };
  state.status = "running";
  frame();
}

start().catch((error) => {
  state.status = "failed";
  state.problem = String(error);
  console.error(error);
});
