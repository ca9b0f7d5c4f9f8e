// The browsers the web tests run in, and what the tests share: a browser's
// launch, pixels read back from a page, and a loopback HTTP server for files
// that must not come from file: URLs. Every browser is driven by the pinned
// puppeteer-core: Chromium over its DevTools protocol, Firefox ESR over
// WebDriver BiDi.

import { describe } from "node:test";
import assert from "node:assert/strict";
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { basename, join } from "node:path";

import puppeteer from "puppeteer-core";

function chromiumArgs(profile) {
  const args = [
    "--headless",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) {
    args.push("--no-sandbox");
  }
  return args;
}

// Debian's packages, as scripts/install-deps --test installs them.
// seesFileRequests: whether the driver reports requests for file: URLs (over
// WebDriver BiDi Firefox reports only those that leave the disk: http, https
// and data).
const kBrowsers = [
  {
    id: "chromium",
    name: "Chromium",
    executables: ["/usr/bin/chromium", "/usr/bin/chromium-browser"],
    seesFileRequests: true,
    launch: (executablePath, profile) =>
      puppeteer.launch({ executablePath, ignoreDefaultArgs: true, args: chromiumArgs(profile) }),
  },
  {
    id: "firefox",
    name: "Firefox ESR",
    executables: ["/usr/bin/firefox-esr"],
    seesFileRequests: false,
    launch: (executablePath, profile) =>
      puppeteer.launch({
        browser: "firefox",
        executablePath,
        headless: true,
        userDataDir: profile,
        extraPrefsFirefox: {
          // A test's page plays its media without a click first.
          "media.autoplay.default": 0,
          "app.update.enabled": false,
        },
      }),
  },
];

// describe(`in ${name}`) once for each browser (or only for the one whose id
// TEXTDEMO_BROWSER names), the body given a session whose .browser is the
// launched browser while its tests run; a browser that is not installed is
// skipped with a message that says so. With sideBySide the browsers' tests
// run at the same time (each browser's own still one after another), for
// tests that wait on the browsers more than on the machine.
export function describeInEachBrowser(profileRoot, body, { sideBySide = false } = {}) {
  const only = process.env.TEXTDEMO_BROWSER;
  const chosen = kBrowsers.filter(({ id }) => !only || id === only);
  assert.ok(chosen.length > 0, `TEXTDEMO_BROWSER=${only} is none of ${kBrowsers.map(({ id }) => id).join(", ")}`);
  if (sideBySide) {
    describe("in each browser at once", { concurrency: true }, () => describeEach(chosen, profileRoot, body));
  } else {
    describeEach(chosen, profileRoot, body);
  }
}

function describeEach(chosen, profileRoot, body) {
  for (const { name, executables, seesFileRequests, launch } of chosen) {
    const executable = executables.find(existsSync);
    const skip = executable
      ? false
      : `${name} is not installed (${executables.join(" or ")}): run scripts/install-deps --test`;
    describe(`in ${name}`, { skip }, () => {
      const session = { name, seesFileRequests, browser: null };
      session.launch = async () => {
        session.browser = await launch(executable, join(profileRoot(), `profile-${basename(executable)}`));
      };
      session.close = async () => {
        if (session.browser) {
          await session.browser.close();
          session.browser = null;
        }
      };
      body(session);
    });
  }
}

// A PNG as R, G, B, A bytes and its size, decoded by the browser on a page
// of its own.
export async function pngPixels(browser, png) {
  const page = await browser.newPage();
  const { width, height, base64 } = await page.evaluate(async (source) => {
    const image = new Image();
    image.src = `data:image/png;base64,${source}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    // One string crosses the protocol much faster than an array of numbers.
    let binary = "";
    for (let i = 0; i < data.length; i += 0x8000) {
      binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  }, png.toString("base64"));
  await page.close();
  return { width, height, pixels: Buffer.from(base64, "base64") };
}

export function assertSamePicture(actual, expected, width, what) {
  assert.equal(actual.length, expected.length, `${what}: picture size`);
  if (!actual.equals(expected)) {
    let at = 0;
    while (actual[at] === expected[at]) {
      ++at;
    }
    const pixel = at >> 2;
    assert.fail(
      `${what}: pixel (${pixel % width}, ${Math.floor(pixel / width)}) is ` +
        `${[...actual.subarray(pixel * 4, pixel * 4 + 3)]}, the reference has ` +
        `${[...expected.subarray(pixel * 4, pixel * 4 + 3)]}`,
    );
  }
}

// The peak signal-to-noise ratio in dB of two RGBA pictures of one size,
// over R, G and B (alpha left out).
export function psnrRgb(a, b) {
  assert.equal(a.length, b.length, "the pictures have one size");
  let sum = 0;
  for (let i = 0; i < a.length; i += 4) {
    for (let c = 0; c < 3; ++c) {
      const d = a[i + c] - b[i + c];
      sum += d * d;
    }
  }
  const mse = sum / ((a.length / 4) * 3);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

const kTypes = {
  ".mp4": "video/mp4",
  ".webm": "video/webm",
  ".mkv": "video/x-matroska",
  ".gif": "image/gif",
  ".png": "image/png",
  ".html": "text/html; charset=utf-8",
};

// Serves the files of one directory on 127.0.0.1 with range requests, as a
// browser needs to seek in a video without reading all of it. A loopback
// origin is also one the browser trusts, so canvases that draw its media
// stay readable. Resolves to { url, ranges, close }, ranges counting the
// range requests answered.
export function serveDirectory(dir) {
  const served = { ranges: 0 };
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname).slice(1);
    const path = join(dir, name);
    if (name.includes("/") || !existsSync(path) || !statSync(path).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const size = statSync(path).size;
    const dot = name.lastIndexOf(".");
    const headers = {
      "Content-Type": kTypes[name.slice(dot)] ?? "application/octet-stream",
      "Accept-Ranges": "bytes",
      "Cache-Control": "no-store",
    };
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? "");
    if (!range) {
      response.writeHead(200, { ...headers, "Content-Length": size });
      if (request.method === "HEAD") {
        response.end();
      } else {
        createReadStream(path).pipe(response);
      }
      return;
    }
    let start;
    let end;
    if (range[1] === "") {
      // The last N bytes.
      start = Math.max(0, size - Number(range[2]));
      end = size - 1;
    } else {
      start = Number(range[1]);
      end = range[2] === "" ? size - 1 : Math.min(Number(range[2]), size - 1);
    }
    if (start >= size || start > end) {
      response.writeHead(416, { ...headers, "Content-Range": `bytes */${size}` }).end();
      return;
    }
    ++served.ranges;
    response.writeHead(206, {
      ...headers,
      "Content-Range": `bytes ${start}-${end}/${size}`,
      "Content-Length": end - start + 1,
    });
    if (request.method === "HEAD") {
      response.end();
    } else {
      createReadStream(path, { start, end }).pipe(response);
    }
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      served.url = `http://127.0.0.1:${port}/`;
      served.close = () =>
        new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        });
      resolve(served);
    });
  });
}
