// The web page's CPU use while the show plays: each page given is opened in
// headless Chromium, played from the start (with its sound) for a stretch,
// and the user and system time of all the browser's processes over that
// stretch read from /proc, as a share of one core. Also the first frame's
// and ready-to-play times the page reports.
// Usage: node bench/page_cpu.mjs SECONDS PAGE.html... (after
// scripts/install-deps --test, which installs puppeteer-core)

import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(resolve("tests/platform/web/package.json"));
const puppeteer = require("puppeteer-core");

const [seconds, ...pages] = process.argv.slice(2);
const ticksPerSecond = 100;

// Every process under `root`, the root included: user + system clock ticks.
function treeTicks(root) {
  const children = new Map();
  const ticks = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
      if (!children.has(parent)) {
        children.set(parent, []);
      }
      children.get(parent).push(Number(name));
    } catch {
      // Gone while it was read.
    }
  }
  let sum = 0;
  const todo = [root];
  while (todo.length > 0) {
    const pid = todo.pop();
    sum += ticks.get(pid) ?? 0;
    todo.push(...(children.get(pid) ?? []));
  }
  return sum;
}

for (const file of pages) {
  const profile = mkdtempSync(join(tmpdir(), "page-cpu-"));
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    ignoreDefaultArgs: true,
    args: ["--headless", "--no-first-run", "--no-sandbox", `--user-data-dir=${profile}`,
      "--autoplay-policy=no-user-gesture-required"],
  });
  const page = await browser.newPage();
  await page.goto(pathToFileURL(resolve(file)).href);
  await page.waitForFunction(() => window.textdemo !== undefined, { timeout: 20000 });
  const { firstFrameMs, readyMs } = await page.evaluate(() => ({
    firstFrameMs: window.textdemo.firstFrameMs,
    readyMs: window.textdemo.readyMs,
  }));
  await page.click("#start");
  await new Promise((done) => setTimeout(done, 1000));
  const pid = browser.process().pid;
  const before = treeTicks(pid);
  const startMs = performance.now();
  await new Promise((done) => setTimeout(done, Number(seconds) * 1000));
  const ticks = treeTicks(pid) - before;
  const wallS = (performance.now() - startMs) / 1000;
  const share = ticks / ticksPerSecond / wallS;
  const first = firstFrameMs === undefined ? "" : `first frame ${firstFrameMs.toFixed(0)} ms, `;
  console.log(`${file}: ${first}ready ${readyMs.toFixed(0)} ms, CPU ${(100 * share).toFixed(1)} % of a core over ${wallS.toFixed(1)} s`);
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
