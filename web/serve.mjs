// SPDX-License-Identifier: MIT
// A static file server for the page, on the local machine only.
//
//   node web/serve.mjs [FOLDER (build/web)] [PORT (8080)]
//
// serves FOLDER on http://127.0.0.1:PORT/ until Ctrl-C. The browser tests start one of their own
// with startServer(), with folders of their files mounted beside the page's.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".jpg": "image/jpeg",
};

// The file `urlPath` names under one of the folders: `root` for "/", or a mount's folder for the
// paths under its prefix ("/files/" -> folder). Null for what lies outside them.
function fileFor(urlPath, root, mounts) {
  let folder = root;
  let rest = urlPath;
  for (const [prefix, mounted] of Object.entries(mounts)) {
    if (urlPath.startsWith(prefix)) {
      folder = mounted;
      rest = urlPath.slice(prefix.length);
      break;
    }
  }
  if (rest === "" || rest.endsWith("/")) rest += "index.html";
  const file = path.resolve(folder, "." + path.posix.normalize("/" + rest));
  return file.startsWith(path.resolve(folder) + path.sep) ? file : null;
}

// Serves `root` (and `mounts`) on 127.0.0.1:`port` (0: any free port). Resolves to the server's
// address and a close() that stops it.
export function startServer({ root, port = 0, mounts = {} }) {
  const server = http.createServer((request, response) => {
    let urlPath;
    try {
      urlPath = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { allow: "GET, HEAD" }).end();
      return;
    }
    const file = fileFor(urlPath, root, mounts);
    if (file === null) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        "content-type": types[path.extname(file)] || "application/octet-stream",
        "content-length": body.length,
        "cache-control": "no-store",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      const close = () =>
        new Promise((done) => {
          server.close(done);
          server.closeAllConnections(); // the browser's idle keep-alive connections too
        });
      resolve({ url, close });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const root = path.resolve(process.argv[2] || path.join(here, "..", "build", "web"));
  const port = Number(process.argv[3] || 8080);
  if (!fs.existsSync(path.join(root, "index.html"))) {
    console.error(`web: no page in ${root} (bash scripts/web.sh --build makes it)`);
    process.exit(1);
  }
  startServer({ root, port }).then(
    ({ url }) => {
      console.log(`web: serving the page on ${url} (Ctrl-C stops)`);
      process.on("SIGINT", () => process.exit(0));
      process.on("SIGTERM", () => process.exit(0));
    },
    (error) => {
      console.error(`web: cannot serve on 127.0.0.1:${port}: ${error.message}`);
      process.exit(1);
    },
  );
}
