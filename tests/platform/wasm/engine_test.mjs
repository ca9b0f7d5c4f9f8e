// The show's engine compiled to WebAssembly, run under node, against the
// native program: the whole show's frame dump and speaker log for two seeds
// must be the same bytes. The module computes in IEEE quad where the
// program computes in the x87's 80-bit format, so this is also the proof
// that the wider format changes no cell. Run by ctest (node --test); needs
// TEXTDEMO_BINARY, TEXTDEMO_WASM and TEXTDEMO_ENGINE_JS in the environment.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import vm from "node:vm";

const binary = process.env.TEXTDEMO_BINARY;
const wasm = process.env.TEXTDEMO_WASM;
const engineJs = process.env.TEXTDEMO_ENGINE_JS;

let dir;
let engine;
let module;

before(async () => {
  assert.ok(binary && wasm && engineJs, "TEXTDEMO_BINARY, TEXTDEMO_WASM and TEXTDEMO_ENGINE_JS must be set");
  dir = mkdtempSync(join(tmpdir(), "textdemo-wasm-"));
  const context = vm.createContext({ WebAssembly, TextEncoder, Promise, Uint8Array, Uint32Array, Error });
  vm.runInContext(`${readFileSync(engineJs, "utf8")}\nthis.TextdemoEngine = TextdemoEngine;`, context);
  engine = context.TextdemoEngine;
  module = await WebAssembly.compile(readFileSync(wasm));
});

after(() => {
  rmSync(dir, { recursive: true, force: true });
});

// The whole show in the module on the virtual clock, as the headless
// program runs it: its frames and the tone at the end of each.
async function engineRun(options) {
  const frames = [];
  const tones = [];
  let scenes = 0;
  const host = {
    frame: (video) => frames.push(Buffer.from(video)),
    frameEnded: (toneHz) => tones.push(`${toneHz}\n`),
    scene: () => ++scenes,
    tone: () => {},
    show: () => {},
    keyWaiting: () => false,
    nowUs: () => 0,
    wait: () => undefined,
    readLine: () => null,
  };
  const code = await engine.run(module, host, options);
  return { code, frames: Buffer.concat(frames), log: tones.join(""), scenes };
}

function nativeRun(seed) {
  const frames = join(dir, `native-${seed}.frames`);
  const log = join(dir, `native-${seed}.log`);
  execFileSync(binary, ["--headless", "--seed", String(seed), "--delay", "200", "--frames", frames,
    "--speaker-log", log], { stdio: ["ignore", "ignore", "pipe"] });
  return { frames: readFileSync(frames), log: readFileSync(log, "latin1") };
}

// The first frame that differs, for a message that says where to look.
function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; ++i) {
    if (a[i] !== b[i]) {
      return `frame ${Math.floor(i / 4000) + 1}, byte ${i % 4000}`;
    }
  }
  return `lengths ${a.length} and ${b.length}`;
}

for (const seed of [1, 2]) {
  test(`seed ${seed}: the module's whole show is the program's, byte for byte`, async () => {
    const native = nativeRun(seed);
    const web = await engineRun({ seed, delay: 200 });
    assert.equal(web.code, 0);
    assert.equal(web.scenes, 16);
    assert.equal(web.frames.length % 4000, 0);
    assert.ok(web.frames.length > 10000 * 4000, `only ${web.frames.length / 4000} frames`);
    assert.ok(web.frames.equals(native.frames), `the frames differ: ${firstDifference(web.frames, native.frames)}`);
    assert.equal(web.log, native.log);
  });
}

// Without a seed the road is seeded by the time of day, as the program's
// is: the microseconds since midnight, cut to 32 bits, as --seed.
test("a show seeded by the time of day is the program's with that seed", async () => {
  const timeOfDayUs = 45_296_789_012; // 12:34:56.789012
  const seed = timeOfDayUs % 2 ** 32;
  const native = nativeRun(seed);
  const web = await engineRun({ delay: 200, startTodUs: timeOfDayUs });
  assert.ok(web.frames.equals(native.frames), `the frames differ: ${firstDifference(web.frames, native.frames)}`);
  const later = await engineRun({ delay: 200, startTodUs: timeOfDayUs + 1 });
  assert.ok(!later.frames.equals(web.frames), "a microsecond later gives another road");
});

test("the two seeds give two roads", async () => {
  const [one, two] = await Promise.all([engineRun({ seed: 1, delay: 200 }), engineRun({ seed: 2, delay: 200 })]);
  assert.ok(!one.frames.equals(two.frames));
});

// Suspending every frame's wait (as the page does) changes nothing the show
// computes, and a key seen at a poll ends it as the program's does: the
// console cleared, exit code 0.
test("waits that suspend, and a key, end the show as the program does", async () => {
  const whole = await engineRun({ seed: 1, delay: 200 });
  const frames = [];
  let polls = 0;
  let exports = null;
  const host = {
    attach: (e) => (exports = e),
    frame: (video) => frames.push(Buffer.from(video)),
    frameEnded: () => {},
    scene: () => {},
    tone: () => {},
    show: () => {},
    keyWaiting: () => ++polls > 700,
    nowUs: () => 0,
    wait: () => new Promise((resolve) => setImmediate(resolve)),
    readLine: () => null,
  };
  const code = await engine.run(module, host, { seed: 1, delay: 200 });
  assert.equal(code, 0);
  assert.equal(frames.length, 700);
  assert.ok(Buffer.concat(frames).equals(whole.frames.subarray(0, 700 * 4000)));
  const video = new Uint8Array(exports.memory.buffer, exports.td_video(), 4000);
  assert.ok(video.every((byte, i) => byte === (i % 2 === 0 ? 32 : 7)), "the console is not cleared");
});

// The prompt read through a suspended line: a number starts the show, a
// blank line is skipped, and anything else (the end of input too) is the
// program's run-time error 106, on the console as the program prints it.
test("the prompt's line: a number plays, anything else is error 106", async () => {
  const cases = [
    [["200"], 0],
    [["", " 250 "], 0],
    [["abc"], 106],
    [["20x"], 106],
    [[], 106],
  ];
  for (const [typed, expected] of cases) {
    let exports = null;
    const lines = [...typed];
    let frames = 0;
    const host = {
      attach: (e) => (exports = e),
      frame: () => ++frames,
      frameEnded: () => {},
      scene: () => {},
      tone: () => {},
      show: () => {},
      keyWaiting: () => frames >= 10,
      nowUs: () => 0,
      wait: () => undefined,
      readLine: () => new Promise((resolve) => setImmediate(() => resolve(lines.shift() ?? null))),
    };
    const code = await engine.run(module, host, { seed: 1 });
    assert.equal(code, expected, `typed ${JSON.stringify(typed)}`);
    const video = new Uint8Array(exports.memory.buffer, exports.td_video(), 4000);
    const text = String.fromCharCode(...video.filter((_, i) => i % 2 === 0));
    if (expected === 106) {
      assert.equal(frames, 0);
      assert.match(text, /delay value \(reasonable: 100-300; calced: \d+\) = .*Runtime error 106: invalid numeric format/);
    } else {
      assert.equal(frames, 10);
    }
  }
});
