// The videos that --video writes, played in a <video> element by each browser
// of browsers.mjs, embedded as a page's author would (the element's default
// preload, which asks first for the metadata alone): each file loads, states
// its length, plays for two seconds, seeks to 60 s and shows there the
// picture that --snapshot makes of the show's frame at 60 s.
// The files are written once, before any browser starts, and served over a
// loopback HTTP server: seeking needs range requests, and a canvas that has
// drawn a video from a file: URL may not be read back. Run by ctest (node
// --test); needs TEXTDEMO_BINARY and VIDEO_COUNT (the packet counter) in the
// environment. With TEXTDEMO_SCREENSHOTS=DIR each browser's picture at 60 s
// is also saved there, to look at.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { describeInEachBrowser, pngPixels, psnrRgb, serveDirectory } from "./browsers.mjs";

const binary = process.env.TEXTDEMO_BINARY;
const videoCount = process.env.VIDEO_COUNT;
const screenshots = process.env.TEXTDEMO_SCREENSHOTS;

const kFramesPerSecond = 50;
// 61 s of the show: a key before frame 3051's key poll leaves 3050 frames.
const kKeyAtFrame = 3051;
const kSeekSeconds = 60;
// At 60 s the file shows picture 3000 counted from 0: the show's frame 3001,
// counted from 1 as --snapshot counts. Its neighbours are different pictures
// (the plasma moves every frame), so a seek that lands a frame off shows.
const kFrameAtSeek = kSeekSeconds * kFramesPerSecond + 1;
const kNeighbours = [kFrameAtSeek - 1, kFrameAtSeek + 1];
// The size of the --snapshot-aspect 4:3 picture, so that the file's pictures
// are compared with it unscaled.
const kWidth = 1440;
const kHeight = 1080;
const kLeastPsnrDb = 26;
// The files made to fit 20M came to 26.1 (H.264) and 29.5 dB (VP9) there
// in both browsers.
const kLeastSizedPsnrDb = 24;
// What a viewer plays before skipping ahead.
const kPlaySeconds = 2;

const show = ["--headless", "--delay", "200", "--seed", "1", "--audio", "none"];

// The files the program writes and what each browser does with them: a
// <video> for the moving pictures; a GIF is an <img>. todo names a browser
// whose known fault makes a check fail, and why; the check still runs.
const kMedia = [
  {
    file: "show.mp4",
    args: ["--key-at-frame", String(kKeyAtFrame), "--video-size", `${kWidth}x${kHeight}`],
    element: "video",
  },
  {
    file: "show.webm",
    args: ["--key-at-frame", String(kKeyAtFrame), "--video-size", `${kWidth}x${kHeight}`],
    element: "video",
  },
  // Both browsers open Matroska too, H.264 and FLAC.
  {
    file: "show.mkv",
    args: ["--key-at-frame", String(kKeyAtFrame), "--video-size", `${kWidth}x${kHeight}`],
    element: "video",
  },
  // Made to fit a size: each stretch's encoder aims at a rate of its own,
  // and the files' look is what the size leaves (the same frames, as a
  // clip: a run ended by a key has no length to share a size over).
  ...["sized.mp4", "sized.webm"].map((file) => ({
    file,
    args: ["--clip", `1-${kKeyAtFrame - 1}`, "--video-max-size", "20M", "--video-size", `${kWidth}x${kHeight}`],
    element: "video",
    leastPsnr: kLeastSizedPsnrDb,
  })),
  // An animated GIF: a few seconds are enough to count its frames.
  { file: "show.gif", args: ["--key-at-frame", "251"], element: "img" },
];

let dir;
let server;
// Per file: { pictures, endSeconds } by its packets, or { missing } with the
// program's refusal when it does not write that kind of file.
const written = new Map();

const run = promisify(execFile);

// Renders a file of kMedia; the first also writes the snapshots.
async function render({ file, args }, first) {
  const snapshots = first
    ? [kFrameAtSeek, ...kNeighbours].flatMap((n) => ["--snapshot", `${n}:${join(dir, `snapshot-${n}.png`)}`])
    : [];
  const extra = first ? ["--snapshot-aspect", "4:3", ...snapshots] : [];
  try {
    await run(binary, [...show, ...args, "--video", join(dir, file), ...extra], {
      maxBuffer: 1 << 20,
    });
  } catch (error) {
    // A usage error (status 2) for the file's name: the program does not
    // write this kind of file yet.
    if (error.code === 2 && /does not end in/.test(error.stderr)) {
      written.set(file, { missing: `the program does not write ${file} yet: ${error.stderr.trim()}` });
      return;
    }
    throw error;
  }
  const [pictures, , endSeconds] = execFileSync(videoCount, [join(dir, file)], { encoding: "utf8" })
    .trim()
    .split(" ");
  written.set(file, { pictures: Number(pictures), endSeconds: Number(endSeconds) });
}

before(async () => {
  assert.ok(binary && videoCount, "TEXTDEMO_BINARY and VIDEO_COUNT are set");
  dir = mkdtempSync(join(tmpdir(), "textdemo-video-"));
  // Side by side: the H.264 files' encoders are done long before the WebM's,
  // so the three take little longer than the WebM alone.
  await Promise.all(kMedia.map((media, i) => render(media, i === 0)));
  writeFileSync(join(dir, "blank.html"), "<!DOCTYPE html><title>videos</title><body></body>");
  server = await serveDirectory(dir);
});

after(async () => {
  if (server) {
    await server.close();
  }
  if (dir) {
    rmSync(dir, { recursive: true, force: true });
  }
});

// In the page: a <video> of src that has loaded its metadata, or an error
// that says how far it got. It is embedded as a page's author writes it,
// preload left as the browser has it: a file that decodes only when the whole
// of it is asked for at once fails here. The element stays in the page for
// the next step.
async function loadVideo(page, src) {
  return page.evaluate(async (source) => {
    const holder = document.createElement("div");
    holder.innerHTML = `<video controls muted src="${source}"></video>`;
    const video = holder.firstChild;
    const loaded = new Promise((resolve, reject) => {
      video.addEventListener("loadedmetadata", resolve, { once: true });
      video.addEventListener("error", () => reject(new Error(`error ${video.error.code}: ${video.error.message}`)));
      setTimeout(() => reject(new Error(`no metadata after 20 s (ready state ${video.readyState})`)), 20000);
    });
    document.body.replaceChildren(video);
    await loaded;
    return { duration: video.duration, width: video.videoWidth, height: video.videoHeight };
  }, src);
}

// Plays the page's <video> from its start until its clock has run `seconds`,
// then pauses it; returns where it stopped and how many pictures the browser
// says it showed (null where it does not tell).
async function playFor(page, seconds) {
  return page.evaluate(async (time) => {
    const video = document.querySelector("video");
    await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`at ${video.currentTime} s after 20 s of play (ready state ${video.readyState})`)),
        20000,
      );
      video.addEventListener("error", () => reject(new Error(`error ${video.error.code}: ${video.error.message}`)));
      video.addEventListener("timeupdate", () => {
        if (video.currentTime >= time) {
          clearTimeout(timer);
          resolve();
        }
      });
      video.play().catch(reject);
    });
    video.pause();
    const quality = video.getVideoPlaybackQuality?.();
    return { at: video.currentTime, shown: quality ? quality.totalVideoFrames - quality.droppedVideoFrames : null };
  }, seconds);
}

// Seeks the page's <video> to a time and reads back the picture it shows
// there, drawn on a canvas, as R, G, B, A bytes. A browser may learn the
// file's length only as it reads: the seek waits until the length reaches
// past the time.
async function pictureAt(page, seconds) {
  const base64 = await page.evaluate(async (time) => {
    const video = document.querySelector("video");
    const event = (name) =>
      new Promise((resolve, reject) => {
        video.addEventListener(name, resolve, { once: true });
        setTimeout(
          () => reject(new Error(`no ${name} after 20 s (length ${video.duration}, ready state ${video.readyState})`)),
          20000,
        );
      });
    while (!(video.duration > time)) {
      await event("durationchange");
    }
    const seeked = event("seeked");
    video.currentTime = time;
    await seeked;
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    context.drawImage(video, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = "";
    for (let i = 0; i < data.length; i += 0x8000) {
      binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }, seconds);
  return Buffer.from(base64, "base64");
}

// In the page: an <img> of src once decoded, with its frame count where the
// browser can tell it (ImageDecoder; null where it has none).
async function loadImage(page, src) {
  return page.evaluate(async (source) => {
    const image = document.createElement("img");
    image.src = source;
    document.body.replaceChildren(image);
    await image.decode();
    let frames = null;
    if (typeof ImageDecoder !== "undefined") {
      const response = await fetch(source);
      const decoder = new ImageDecoder({ data: response.body, type: "image/gif" });
      await decoder.tracks.ready;
      await decoder.completed;
      frames = decoder.tracks.selectedTrack.frameCount;
      decoder.close();
    }
    return { width: image.naturalWidth, height: image.naturalHeight, frames };
  }, src);
}

describeInEachBrowser(
  () => dir,
  (session) => {
    let page;
    const snapshots = new Map();

    before(async () => {
      await session.launch();
      for (const frame of [kFrameAtSeek, ...kNeighbours]) {
        snapshots.set(
          frame,
          (await pngPixels(session.browser, readFileSync(join(dir, `snapshot-${frame}.png`)))).pixels,
        );
      }
      page = await session.browser.newPage();
      // Room for the pictures at their size, for the screenshots.
      await page.setViewport({ width: kWidth + 40, height: kHeight + 40 });
      await page.goto(server.url + "blank.html");
    });

    after(() => session.close());

    // One after another: they share the page, and the browsers' tests
    // run side by side.
    describe("embedded as <video>", { concurrency: 1 }, () => {
      for (const { file, todo, leastPsnr = kLeastPsnrDb } of kMedia.filter((m) => m.element === "video")) {
        const known = todo?.[session.name] ?? false;
        test(`${file} loads and states its length`, { todo: known }, async (t) => {
          const { pictures, endSeconds } = written.get(file);
          const { duration, width, height } = await loadVideo(page, server.url + file);
          assert.deepEqual([width, height], [kWidth, kHeight], "the picture's size");
          assert.equal(pictures, kKeyAtFrame - 1, "the pictures in the file");
          t.diagnostic(`${session.name} states ${duration} s; the file's packets end at ${endSeconds} s`);
          assert.ok(
            Math.abs(duration - endSeconds) <= 1 / kFramesPerSecond,
            `${session.name} states ${duration} s, the file lasts ${endSeconds} s`,
          );
        });

        test(`${file} plays for ${kPlaySeconds} s, then shows at ${kSeekSeconds} s the show's frame ${kFrameAtSeek}`, async (t) => {
          await loadVideo(page, server.url + file);
          const { at, shown } = await playFor(page, kPlaySeconds);
          t.diagnostic(`${session.name} played to ${at} s, ${shown ?? "an untold number of"} pictures shown`);
          assert.ok(at >= kPlaySeconds && at < kPlaySeconds + 1, `played to ${at} s`);
          if (shown !== null) {
            assert.ok(shown > 0, "pictures shown while it played");
          }
          const picture = await pictureAt(page, kSeekSeconds);
          if (screenshots) {
            await page.$("video").then((video) =>
              video.screenshot({ path: join(screenshots, `video-${session.name}-${file}.png`.replace(/ /g, "-")) }),
            );
          }
          const psnr = psnrRgb(picture, snapshots.get(kFrameAtSeek));
          t.diagnostic(`${psnr.toFixed(2)} dB from --snapshot ${kFrameAtSeek}`);
          assert.ok(psnr >= leastPsnr, `${psnr.toFixed(2)} dB from --snapshot ${kFrameAtSeek}`);
          // The right frame, not a neighbour that looks much the same.
          for (const neighbour of kNeighbours) {
            const other = psnrRgb(picture, snapshots.get(neighbour));
            assert.ok(other < psnr, `nearer to frame ${neighbour} (${other.toFixed(2)} dB) than to ${kFrameAtSeek}`);
          }
        });
      }
    });

    for (const { file } of kMedia.filter((m) => m.element === "img")) {
      test(`${file} loads as an image with every frame`, async (t) => {
        const { missing, pictures } = written.get(file);
        if (missing) {
          t.skip(missing);
          return;
        }
        // A page of its own: the tests of a browser run at once, and the
        // videos' page is in use.
        const own = await session.browser.newPage();
        await own.goto(server.url + "blank.html");
        const { width, height, frames } = await loadImage(own, server.url + file).finally(() => own.close());
        // The size the file states in its header.
        const header = readFileSync(join(dir, file));
        assert.deepEqual([width, height], [header.readUInt16LE(6), header.readUInt16LE(8)], "the image's size");
        if (frames === null) {
          t.diagnostic(`${session.name} has no ImageDecoder: its frames are not counted`);
          return;
        }
        assert.equal(frames, pictures, "the frames the browser decodes, the file's pictures");
      });
    }
  },
  { sideBySide: true },
);
