// The page that --html writes, opened from disk in each browser of
// browsers.mjs: its frames against --snapshot of the same run (and a test
// pattern against the program's raster), its requests, its script errors,
// its sound and its size. Each page is written once and opened in every
// browser. Run by ctest (node --test); needs TEXTDEMO_BINARY and
// PAGE_FIXTURES (the pattern's fixtures tool) in the environment. With
// TEXTDEMO_SCREENSHOTS=DIR each browser's page of the whole show at frame
// 3000 is also saved there, to look at.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import * as browsers from "./browsers.mjs";

const binary = process.env.TEXTDEMO_BINARY;
const fixtures = process.env.PAGE_FIXTURES;
const screenshots = process.env.TEXTDEMO_SCREENSHOTS;

// The short show: up to the first rests of the second tune (scene 6 starts
// at frame 3453).
const kShortFrames = 3599;
const kComparedFrames = [1, 600, 1153, 1700, 3000, 3453, 3599];
// The whole show's page, engine and all.
const kBudgetBytes = 300 * 1024;

let dir;
// The browser whose tests are running (one at a time, in turn) and what its
// driver reports of the requests.
let browser;
let seesFileRequests;

function run(file, args) {
  return execFileSync(file, args, { stdio: ["ignore", "pipe", "pipe"] });
}

// A run that the first browser's test makes and the others' reuse.
const made = new Set();
function makeOnce(name, make) {
  if (!made.has(name)) {
    make();
    made.add(name);
  }
}

// A page of the browser that records every request and every script error.
async function openPage(file, hash = "") {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    requests.push(request.url());
    request.continue();
  });
  page.on("pageerror", (error) => errors.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") {
      errors.push(`console: ${message.text()}`);
    }
  });
  const url = pathToFileURL(file).href;
  await page.goto(url + hash, { waitUntil: "load" });
  return { page, requests, errors, url };
}

// The requests a page makes for the files given, as the browser's driver
// reports them; any request for more than these is reported everywhere.
function fileRequests(urls) {
  return seesFileRequests ? urls : [];
}

async function waitForFrame(page, frame) {
  await page.waitForFunction(
    (n) => document.documentElement.dataset.frame === String(n),
    { timeout: 20000 },
    frame,
  );
}

// The canvas as R, G, B, A bytes.
async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = "";
    for (let i = 0; i < data.length; i += 0x8000) {
      binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  });
  return Buffer.from(base64, "base64");
}

function assertSamePicture(actual, expected, what) {
  browsers.assertSamePicture(actual, expected, 720, what);
}

async function pngPixels(file) {
  return (await browsers.pngPixels(browser, readFileSync(file))).pixels;
}

// --snapshot N:DIR/snapshot-N.png for each frame.
function snapshotArgs(outDir, frames) {
  return frames.flatMap((frame) => ["--snapshot", `${frame}:${join(outDir, `snapshot-${frame}.png`)}`]);
}

// The frequency of a steady tone: upward zero crossings, placed between
// samples by linear interpolation, counted over whole periods.
function measureHz(samples, sampleRate) {
  const crossings = [];
  for (let i = 1; i < samples.length; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
    }
  }
  assert.ok(crossings.length > 10, "a tone sounds");
  const periods = crossings.length - 1;
  return (periods * sampleRate) / (crossings[periods] - crossings[0]);
}

function rms(samples) {
  let sum = 0;
  for (const s of samples) {
    sum += s * s;
  }
  return Math.sqrt(sum / samples.length);
}

before(async () => {
  assert.ok(binary && fixtures, "TEXTDEMO_BINARY and PAGE_FIXTURES are set");
  dir = mkdtempSync(join(tmpdir(), "textdemo-page-"));
  const show = ["--headless", "--delay", "200", "--seed", "1", "--audio", "none"];
  run(binary, [
    ...show,
    "--key-at-frame",
    String(kShortFrames + 1),
    "--html",
    join(dir, "short.html"),
    ...snapshotArgs(dir, kComparedFrames),
    "--wav",
    join(dir, "short.wav"),
  ]);
  run(fixtures, ["pattern", join(dir, "pattern.html"), dir]);
});

after(async () => {
  if (dir) {
    rmSync(dir, { recursive: true, force: true });
  }
});

browsers.describeInEachBrowser(() => dir, (session) => {
  before(async () => {
    await session.launch();
    browser = session.browser;
    seesFileRequests = session.seesFileRequests;
  });

  after(async () => {
    await session.close();
    browser = undefined;
  });

  describe("the page of a short show", () => {
    test("draws each frame #frame=N asks for as --snapshot N of the same run", async () => {
      for (const frame of kComparedFrames) {
        const { page, requests, errors, url } = await openPage(
          join(dir, "short.html"),
          `#frame=${frame}`,
        );
        await waitForFrame(page, frame);
        assertSamePicture(
          await canvasPixels(page),
          await pngPixels(join(dir, `snapshot-${frame}.png`)),
          `frame ${frame}`,
        );
        assert.deepEqual(requests, fileRequests([url + `#frame=${frame}`]));
        assert.deepEqual(errors, []);
        await page.close();
      }
    });

    test("draws frame N even where frames share one moment (delay 0)", async () => {
      const zero = join(dir, "zero");
      makeOnce("zero", () => {
        run("mkdir", ["-p", zero]);
        run(binary, [
          "--headless", "--delay", "0", "--seed", "1", "--key-at-frame", "50",
          "--html", join(zero, "zero.html"), ...snapshotArgs(zero, [10, 49]),
        ]);
      });
      for (const frame of [10, 49]) {
        const { page, errors } = await openPage(join(zero, "zero.html"), `#frame=${frame}`);
        await waitForFrame(page, frame);
        assertSamePicture(
          await canvasPixels(page),
          await pngPixels(join(zero, `snapshot-${frame}.png`)),
          `frame ${frame} at delay 0`,
        );
        assert.deepEqual(errors, []);
        await page.close();
      }
    });

    test("seeks by a new #frame=N in the open page", async () => {
      const { page, errors } = await openPage(join(dir, "short.html"), "#frame=3000");
      await waitForFrame(page, 3000);
      for (const frame of [600, 1700]) {
        await page.evaluate((n) => {
          window.location.hash = `#frame=${n}`;
        }, frame);
        await waitForFrame(page, frame);
        assertSamePicture(
          await canvasPixels(page),
          await pngPixels(join(dir, `snapshot-${frame}.png`)),
          `frame ${frame} after a seek`,
        );
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

    test("plays, pauses, seeks and ends with a replay button, asking for nothing", async () => {
      const { page, requests, errors, url } = await openPage(join(dir, "short.html"));
      await page.waitForFunction(() => window.textdemo !== undefined);
      const scenes = await page.evaluate(() => window.textdemo.scenes);
      // The short show reaches scene 7 (120 frames after scene 6).
      assert.deepEqual(
        scenes.map((s) => [s.scene, s.frame]),
        [
          [1, 1],
          [2, 1153],
          [3, 1613],
          [4, 2343],
          [5, 2903],
          [6, 3453],
          [7, 3573],
        ],
      );
      // Each mark says which scene it is, by number and name, and when.
      assert.deepEqual(
        await page.$$eval("#scenes button", (marks) =>
          marks.map((mark) => [mark.getAttribute("aria-label"), mark.title]),
        ),
        [
          "Scene 1: loading-bar, at 0:00",
          "Scene 2: intro-scroller, at 0:23",
          "Scene 3: plasma-letters, at 0:32",
          "Scene 4: plasma, at 0:46",
          "Scene 5: plasma-road, at 0:58",
          "Scene 6: part-two, at 1:09",
          "Scene 7: blank, at 1:11",
        ].map((label) => [label, label]),
      );

      // Any key starts it.
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.textdemo.player.now() > 300000, { timeout: 10000 });
      assert.equal(await page.$eval("#start", (start) => start.hidden), true);

      // The space bar by the key it types: the name every driver knows.
      await page.keyboard.press(" ");
      const paused = await page.evaluate(() => window.textdemo.player.now());
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await page.evaluate(() => window.textdemo.player.now()), paused);

      // A scene's mark seeks to its first frame.
      await page.click("#scenes button:nth-child(3)");
      assert.equal(
        await page.evaluate(() => window.textdemo.player.now()),
        await page.evaluate(() => window.textdemo.frameUs(1613)),
      );

      // Near the end, play on to it.
      await page.evaluate(() => window.textdemo.player.seekTo(window.textdemo.endUs - 200000));
      await page.keyboard.press(" ");
      await page.waitForSelector("#replay:not([hidden])", { timeout: 10000 });
      assert.equal(await page.evaluate(() => window.textdemo.player.now()), await page.evaluate(() => window.textdemo.endUs));
      await page.click("#replay");
      await page.waitForFunction(() => window.textdemo.player.playing && window.textdemo.player.now() < 5e6);

      assert.deepEqual(requests, fileRequests([url]), "the page's only request is its own file");
      assert.deepEqual(errors, []);
      await page.close();
    });

    // The samples the page hands to Web Audio, from..to at 48 kHz, as the
    // WAV's 16-bit samples: the synthesiser's samples scaled and rounded as
    // the program does (to nearest, halves to even).
    async function pagePcm(page, from, to) {
      const base64 = await page.evaluate(
        (from, to) => {
          const samples = window.textdemo.samples(from, to);
          const pcm = new Int16Array(samples.length);
          for (let i = 0; i < samples.length; ++i) {
            const x = samples[i] * 32767;
            let r = Math.round(x);
            if (Math.abs(x % 1) === 0.5 && r % 2 !== 0) {
              r -= 1;
            }
            pcm[i] = Math.max(-32768, Math.min(32767, r));
          }
          const bytes = new Uint8Array(pcm.buffer);
          let binary = "";
          for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          }
          return btoa(binary);
        },
        from,
        to,
      );
      return Buffer.from(base64, "base64");
    }

    test("sounds its first note at the timer's 878.6 Hz and is silent in a rest", async () => {
      const { page, errors } = await openPage(join(dir, "short.html"));
      await page.waitForFunction(() => window.textdemo !== undefined);
      const rate = await page.evaluate(() => window.textdemo.sampleRate);
      assert.equal(rate, 48000);
      const tones = await page.evaluate(() => window.textdemo.tones());
      // The first tune tick comes after the first frame's 20 ms wait.
      assert.deepEqual(tones[0], { us: 20000, hz: 878 });
      const at = (us) => Math.round((us * rate) / 1e6);
      const note = await page.evaluate((from, to) => window.textdemo.samples(from, to), at(20000), at(180000));
      // Past the filters' settling, over 140 ms of the note.
      const hz = measureHz(note.slice(rate * 0.02), rate);
      assert.ok(Math.abs(hz - 878.63) < 0.05, `the first note is ${hz} Hz`);

      // The second tune's first rest: rows 2 and 3, eight ticks of silence.
      const rest = tones.findIndex((t, i) => t.hz === 0 && i + 1 < tones.length && tones[i + 1].us - t.us > 100000);
      assert.ok(rest > 0, "the tune has a rest");
      assert.equal(tones[rest - 1].hz, 65);
      const from = tones[rest].us;
      const to = tones[rest + 1].us;
      assert.ok(Math.abs(to - from - 160000) < 8000, `the rest lasts ${to - from} us`);
      const before = await page.evaluate((a, b) => window.textdemo.samples(a, b), at(from - 40000), at(from - 5000));
      // The last half period of the 65 Hz wave, and the filters' tail.
      const inside = await page.evaluate((a, b) => window.textdemo.samples(a, b), at(from + 25000), at(to - 5000));
      assert.ok(rms(before) > 0.1, `the note before the rest sounds (${rms(before)})`);
      assert.ok(Math.max(...inside.map(Math.abs)) < 1e-3, "the rest is silent");
      assert.deepEqual(errors, []);
      await page.close();
    });

    test("hands Web Audio the program's WAV, sample for sample", async () => {
      const { page, errors } = await openPage(join(dir, "short.html"));
      await page.waitForFunction(() => window.textdemo !== undefined);
      const wav = readFileSync(join(dir, "short.wav")).subarray(44);
      const endUs = await page.evaluate(() => window.textdemo.endUs);
      assert.equal(await page.evaluate(() => window.textdemo.firstUs), 0);
      const total = wav.length / 2;
      assert.equal(total, Math.floor((endUs * 48000) / 1e6));
      // In slices, so that no answer of the browser's driver is too large.
      const slice = 48000 * 20;
      for (let from = 0; from < total; from += slice) {
        const to = Math.min(total, from + slice);
        const pcm = await pagePcm(page, from, to);
        const expected = wav.subarray(2 * from, 2 * to);
        if (!pcm.equals(expected)) {
          let i = 0;
          while (i < expected.length && pcm[i] === expected[i]) {
            ++i;
          }
          assert.fail(`the page's sample ${from + Math.floor(i / 2)} differs from the WAV's`);
        }
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  });

  describe("the page of a test pattern", () => {
    test("draws every character and attribute as the raster does, blink in both phases", async () => {
      const { page, errors } = await openPage(join(dir, "pattern.html"), "#frame=1");
      await waitForFrame(page, 1);
      for (const frame of [1, 2, 3]) {
        await page.evaluate((n) => {
          window.location.hash = `#frame=${n}`;
        }, frame);
        await waitForFrame(page, frame);
        assertSamePicture(
          await canvasPixels(page),
          readFileSync(join(dir, `pattern-${frame}.rgba`)),
          `pattern frame ${frame}`,
        );
      }
      // Frame 2 as it plays: in the hidden half of the blink.
      await page.evaluate(() => window.textdemo.player.show(window.textdemo.frameUs(2), false));
      assertSamePicture(
        await canvasPixels(page),
        readFileSync(join(dir, "pattern-2-hidden.rgba")),
        "pattern frame 2, blink hidden",
      );
      // The page reckons the blink's phase as the program does.
      const { blink } = JSON.parse(readFileSync(join(dir, "pattern.json"), "utf8"));
      const pageBlink = await page.evaluate(
        (times) => times.map((t) => window.textdemo.blinkVisible(t)),
        blink.map(([t]) => t),
      );
      assert.deepEqual(pageBlink, blink.map(([, visible]) => visible));
      assert.deepEqual(errors, []);
      await page.close();
    });

    for (const [name, args] of [
      ["with ice colours", ["ice"]],
      ["in a font 14 rows high", ["blink", "14"]],
    ]) {
      test(`draws as the raster does ${name}`, async () => {
        const file = join(dir, `pattern-${args.join("-")}.html`);
        const refs = join(dir, `refs-${args.join("-")}`);
        makeOnce(refs, () => {
          run("mkdir", ["-p", refs]);
          run(fixtures, ["pattern", file, refs, ...args]);
        });
        const { page, errors } = await openPage(file, "#frame=2");
        await waitForFrame(page, 2);
        assertSamePicture(await canvasPixels(page), readFileSync(join(refs, "pattern-2.rgba")), name);
        await page.evaluate(() => window.textdemo.player.show(window.textdemo.frameUs(2), false));
        assertSamePicture(
          await canvasPixels(page),
          readFileSync(join(refs, "pattern-2-hidden.rgba")),
          `${name}, blink hidden`,
        );
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  });

  describe("the program itself", () => {
    async function startProgram() {
      const opened = await openPage(join(dir, "short.html"));
      await opened.page.waitForFunction(() => window.textdemo !== undefined);
      await opened.page.click("#program");
      await opened.page.waitForFunction(() => window.textdemo.program?.state === "prompt", { timeout: 10000 });
      const text = await opened.page.evaluate(() => window.textdemo.program.text());
      assert.match(text, /^delay value \(reasonable: 100-300; calced: \d+\) = /);
      return opened;
    }

    // The canvas as one colour outside the top-left cell (where the cursor
    // may blink): what a cleared console shows.
    async function blankOutsideFirstCell(page) {
      const pixels = await canvasPixels(page);
      const width = 720;
      for (let at = 0; at < pixels.length; at += 4) {
        const x = (at / 4) % width;
        const y = Math.floor(at / 4 / width);
        if ((x >= 9 || y >= 16) && (pixels[at] | pixels[at + 1] | pixels[at + 2]) !== 0) {
          return false;
        }
      }
      return true;
    }

    test("asks for the delay value, plays it, and a key ends it on a cleared console", async () => {
      const { page, errors } = await startProgram();
      await page.keyboard.type("2x");
      await page.keyboard.press("Backspace");
      await page.keyboard.type("00");
      assert.match(await page.evaluate(() => window.textdemo.program.text()), /calced: \d+\) = 200 *\n/);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.textdemo.program.frames > 25, { timeout: 10000 });
      // The show's own first frames: the loading bar's box, the countdown.
      assert.equal(await page.evaluate(() => window.textdemo.program.state), "show");
      assert.match(await page.evaluate(() => window.textdemo.program.text()), /^ *10\d\d /);
      await page.keyboard.press("q");
      await page.waitForFunction(() => document.documentElement.dataset.program === "ended 0", { timeout: 10000 });
      const text = await page.evaluate(() => window.textdemo.program.text());
      assert.equal(text, `${" ".repeat(80)}\n`.repeat(25));
      assert.ok(await blankOutsideFirstCell(page), "the canvas shows the cleared console");
      assert.deepEqual(errors, []);
      await page.close();
    });

    test("ends an entry that is not a number with run-time error 106", async () => {
      const { page, errors } = await startProgram();
      await page.keyboard.type("abc");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.documentElement.dataset.program === "ended 106", { timeout: 10000 });
      const lines = (await page.evaluate(() => window.textdemo.program.text())).split("\n");
      assert.match(lines[0], /calced: \d+\) = abc *$/);
      assert.equal(lines[1].trimEnd(), "Runtime error 106: invalid numeric format");
      assert.equal(await page.evaluate(() => window.textdemo.program.frames), 0);
      assert.deepEqual(errors, []);
      await page.close();
    });
  });

  describe("the page of a clip", () => {
    // The clip's frames on its own clock, from its first: frame N of the
    // page is frame 1199 + N of the show.
    test("draws the clip's frames as --snapshot of the same frames of the show", async () => {
      const clip = join(dir, "clip");
      makeOnce("clip", () => {
        run("mkdir", ["-p", clip]);
        run(binary, [
          "--headless", "--delay", "200", "--seed", "2", "--audio", "none", "--clip", "1200-1400",
          "--html", join(clip, "clip.html"),
        ]);
        run(binary, [
          "--headless", "--delay", "200", "--seed", "2", "--audio", "none", "--key-at-frame", "1401",
          ...snapshotArgs(clip, [1200, 1333, 1400]),
        ]);
      });
      const { page, errors } = await openPage(join(clip, "clip.html"), "#frame=1");
      await waitForFrame(page, 1);
      assert.equal(await page.evaluate(() => window.textdemo.frames), 201);
      assert.equal(await page.evaluate(() => window.textdemo.frameUs(1)), 0);
      assert.equal(await page.evaluate(() => window.textdemo.endUs), 201 * 20000);
      assert.deepEqual(await page.evaluate(() => window.textdemo.scenes.map((s) => [s.scene, s.frame])), [[2, 1]]);
      for (const frame of [1200, 1333, 1400]) {
        await page.evaluate((n) => {
          window.location.hash = `#frame=${n}`;
        }, frame - 1199);
        await waitForFrame(page, frame - 1199);
        assertSamePicture(
          await canvasPixels(page),
          await pngPixels(join(clip, `snapshot-${frame}.png`)),
          `clip frame ${frame - 1199} (show frame ${frame})`,
        );
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  });

  describe("the page of the whole show", () => {
    const kShowFrames = [1, 3000, 6000, 9000];
    test("fits the budget and draws frames 1, 3000, 6000 and 9000 as --snapshot does", async (t) => {
      const full = join(dir, "full");
      const file = join(full, "show.html");
      makeOnce("full", () => {
        run("mkdir", ["-p", full]);
        run(binary, [
          "--headless", "--delay", "200", "--seed", "1", "--audio", "none",
          "--html", file, "--frames", join(full, "frames.bin"), ...snapshotArgs(full, kShowFrames),
        ]);
      });
      // Every frame the show drew, as its frame dump counts them.
      const showFrames = statSync(join(full, "frames.bin")).size / 4000;
      const size = statSync(file).size;
      assert.ok(size <= kBudgetBytes, `the page is ${size} bytes`);
      const { page, errors } = await openPage(file, "#frame=3000");
      await waitForFrame(page, 3000);
      assert.equal(await page.evaluate(() => window.textdemo.frames), showFrames);
      // Figures for the record, not checks: tests do not time.
      const { firstFrameMs, readyMs } = await page.evaluate(() => ({
        firstFrameMs: window.textdemo.firstFrameMs,
        readyMs: window.textdemo.readyMs,
      }));
      t.diagnostic(
        `page of ${size} bytes, first frame shown ${firstFrameMs.toFixed(0)} ms and ready to play ` +
          `${readyMs.toFixed(0)} ms after opening`,
      );
      // Each scene marked where --list-scenes says it starts, at that delay.
      const listed = run(binary, ["--list-scenes"])
        .toString()
        .split("\n")
        .slice(1, 17)
        .map((row) => {
          const [scene, name, first, , start] = row.trim().split(/ +/);
          return [Number(scene), name, Number(first), start];
        });
      const format = (us) => {
        const ms = Math.floor(us / 1000);
        const seconds = String(Math.floor(ms / 1000) % 60).padStart(2, "0");
        return `${Math.floor(ms / 60000)}:${seconds}.${String(Math.floor((ms % 1000) / 10)).padStart(2, "0")}`;
      };
      const marked = (await page.evaluate(() => window.textdemo.scenes)).map((s) => [s.scene, s.name, s.frame, format(s.us)]);
      assert.equal(listed.length, 16);
      assert.deepEqual(marked, listed);
      for (const frame of kShowFrames) {
        // From the new #frame=N to the animation frame that shows it.
        const seekMs = await page.evaluate(
          (n) =>
            new Promise((resolve) => {
              const root = document.documentElement;
              const start = performance.now();
              const observer = new MutationObserver(() => {
                if (root.dataset.frame === String(n)) {
                  observer.disconnect();
                  requestAnimationFrame(() => resolve(performance.now() - start));
                }
              });
              observer.observe(root, { attributes: true });
              window.location.hash = `#frame=${n}`;
            }),
          frame,
        );
        await waitForFrame(page, frame);
        t.diagnostic(`seek to frame ${frame} shown within ${seekMs.toFixed(1)} ms`);
        assertSamePicture(await canvasPixels(page), await pngPixels(join(full, `snapshot-${frame}.png`)), `show frame ${frame}`);
        if (screenshots && frame === 3000) {
          await page.screenshot({ path: join(screenshots, `page-${session.name.replace(/ /g, "-")}-3000.png`) });
        }
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  });
});
