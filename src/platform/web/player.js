// The player of a textdemo page: runs the show's engine (compiled to
// WebAssembly, embedded in the page) for the run the program was given, or
// unpacks a recorded show (the tests' patterns), then draws its frames as
// the VGA text screen drew them and plays the speaker's tune with Web Audio,
// on one clock.
"use strict";

(() => {
  const kColumns = 80;
  const kRows = 25;
  const kCells = kColumns * kRows;
  const kCellWidth = 9;
  const kWidth = kColumns * kCellWidth;
  // A full screen is kept every this many frames, so that a seek replays at
  // most this many frames of changes.
  const kKeyInterval = 256;

  // Vertical retraces per microsecond: 28.322 MHz / (900 x 449) / 1e6,
  // reduced, so that the count stays exact in a double for days.
  const kRetracesNumerator = 14161;
  const kRetracesDenominator = 202050000;
  const kBlinkHalfPeriod = 16;

  // The rate of the engine's synthesiser, and of the program's WAV.
  const kSampleRate = 48000;
  // The samples are handed to Web Audio in buffers of this many.
  const kBufferSamples = 24000;
  const kRenderSamples = 4096;

  // Sound is scheduled this far ahead of the clock, and starts this long
  // after a gesture so that its first notes are not cut.
  const kScheduleAheadS = 1.5;
  const kStartLeadS = 0.05;
  // An audio clock that stands still this long is taken to be dead.
  const kStalledAudioS = 1.5;

  // ---- The recording --------------------------------------------------------

  function base64Bytes(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  async function inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  class Reader {
    constructor(bytes) {
      this.bytes = bytes;
      this.at = 0;
    }

    // Unsigned LEB128; multiplications keep values above 2^32 exact.
    varint() {
      let value = 0;
      let scale = 1;
      for (;;) {
        if (this.at >= this.bytes.length) {
          throw new Error("the show's data ends early");
        }
        const byte = this.bytes[this.at++];
        value += (byte & 0x7f) * scale;
        if ((byte & 0x80) === 0) {
          return value;
        }
        scale *= 128;
      }
    }

    take(count) {
      if (this.at + count > this.bytes.length) {
        throw new Error("the show's data ends early");
      }
      const part = this.bytes.subarray(this.at, this.at + count);
      this.at += count;
      return part;
    }
  }

  // What the player plays: frames, their times (microseconds after the
  // first), the speaker's tone changes, the scenes' starts, the end.
  class Show {
    // The frame shown at us: the last one whose time has come.
    frameAt(us) {
      let low = 0;
      let high = this.frames - 1;
      while (low < high) {
        const middle = (low + high + 1) >> 1;
        if (this.frameUs[middle] <= us) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      return low;
    }
  }

  // The frames (each the cells changed since the one before), their times,
  // and the speaker's tone changes, as the program packed them.
  class Recording extends Show {
    constructor(bytes, scenes) {
      super();
      this.scenes = scenes;
      const reader = new Reader(bytes);
      const magic = String.fromCharCode(...reader.take(4));
      if (magic !== "TDW1") {
        throw new Error("the show's data is not in a known format");
      }
      this.frames = reader.varint();
      const toneCount = reader.varint();
      this.firstUs = reader.varint();
      this.endUs = reader.varint();
      // Microseconds after the first frame.
      this.frameUs = new Float64Array(this.frames);
      let us = 0;
      for (let i = 0; i < this.frames; ++i) {
        us += reader.varint();
        this.frameUs[i] = us;
      }
      this.toneUs = new Float64Array(toneCount);
      this.toneHz = new Uint16Array(toneCount);
      us = 0;
      for (let i = 0; i < toneCount; ++i) {
        us += reader.varint();
        this.toneUs[i] = us;
        this.toneHz[i] = reader.varint();
      }
      const runBytes = reader.varint();
      const cellCount = reader.varint();
      this.runs = new Reader(reader.take(runBytes));
      this.characters = reader.take(cellCount);
      this.attributes = reader.take(cellCount);
      this.index();
    }

    // Walks every frame once: where each one's runs and cells start, and a
    // full screen every kKeyInterval frames.
    index() {
      this.runAt = new Uint32Array(this.frames + 1);
      this.cellAt = new Uint32Array(this.frames + 1);
      this.keys = [];
      const video = new Uint8Array(2 * kCells);
      for (let i = 0; i < this.frames; ++i) {
        this.runAt[i] = this.runs.at;
        this.cellAt[i + 1] = this.apply(video, i, this.cellAt[i]);
        if (i % kKeyInterval === 0) {
          this.keys.push(video.slice());
        }
      }
    }

    // Applies the changes of frame i (from 0) to video; returns where the
    // next frame's cells start.
    apply(video, i, cellAt) {
      const runs = this.runs;
      runs.at = this.runAt[i];
      let cell = 0;
      for (let r = runs.varint(); r > 0; --r) {
        cell += runs.varint();
        const end = cell + runs.varint();
        if (end > kCells) {
          throw new Error("the show's data is damaged");
        }
        for (; cell < end; ++cell, ++cellAt) {
          video[2 * cell] = this.characters[cellAt];
          video[2 * cell + 1] = this.attributes[cellAt];
        }
      }
      return cellAt;
    }

    // The 4000 bytes of video memory of frame i (from 0), into video.
    videoOf(i, video) {
      const key = Math.floor(i / kKeyInterval);
      video.set(this.keys[key]);
      for (let f = key * kKeyInterval + 1; f <= i; ++f) {
        this.apply(video, f, this.cellAt[f]);
      }
    }

    // Frame i into video, which holds frame `from`.
    load(video, i, from) {
      if (i === from + 1) {
        this.apply(video, i, this.cellAt[i]);
      } else {
        this.videoOf(i, video);
      }
    }
  }

  // ---- The run, computed by the engine --------------------------------------

  // The engine yields to the page this often while it computes the run.
  const kFramesPerSlice = 500;

  // The run the program was given (its seed, delay value and clip) played
  // again by the show's own engine on the show's clock: its frames, their
  // times, the tone changes and the scenes, as the program's recording of
  // the same run holds them: a clip on its own clock from its first frame,
  // the tone that sounds there as a change at 0, nothing after its last.
  class EngineRun extends Show {
    // `first` is handed the first frame's video memory as soon as it is drawn.
    static async compute(module, run, sceneNames, first) {
      const show = new EngineRun();
      await show.compute(module, run, sceneNames, first);
      return show;
    }

    async compute(module, run, sceneNames, first) {
      const last = run.firstFrame + run.frames - 1;
      const video = new Uint8Array(2 * kCells * run.frames);
      const frameUs = [];
      const tones = [];
      const sceneFrames = [];
      const channel = new MessageChannel();
      let exports = null;
      let drawn = 0; // frames of the show drawn so far
      let startUs = 0; // a clip's first frame on the show's clock
      let toneBefore = 0; // the tone sounding before a clip's first frame
      let begun = false;
      let done = false; // the last frame has ended: the run ends at the next poll
      let toneHz = 0;
      let firstToneHz = 0;
      const clipUs = (us) => (run.clip ? Math.max(us, startUs) - startUs : us);
      // The speaker is told its tone on every tick; only changes are heard.
      const tone = (hz, us) => {
        if (hz === toneHz) {
          return;
        }
        toneHz = hz;
        if (frameUs.length > 0) {
          tones.push([Math.max(us, frameUs[0]), hz]);
        }
      };
      const begin = () => {
        if (run.clip && !begun) {
          begun = true;
          tone(toneBefore, 0);
        }
      };
      const host = {
        attach: (e) => (exports = e),
        frame: (screen) => {
          ++drawn;
          const us = exports.td_elapsed_us();
          if (drawn === run.firstFrame) {
            startUs = us;
          }
          if (drawn < run.firstFrame || drawn > last) {
            return;
          }
          begin();
          const count = frameUs.length;
          if (count === 0) {
            firstToneHz = toneHz;
          }
          // A frame shown at the same moment as the one before only shows
          // for no time.
          frameUs.push(Math.max(clipUs(us), count === 0 ? 0 : frameUs[count - 1]));
          video.set(screen, 2 * kCells * count);
          if (count === 0) {
            first(screen);
          }
        },
        frameEnded: () => {
          done = drawn >= last;
        },
        scene: () => {
          if (!run.clip || drawn < last) {
            sceneFrames.push(frameUs.length);
          }
        },
        tone: (hz, us) => {
          if (!run.clip) {
            tone(hz, us);
          } else if (drawn < run.firstFrame) {
            toneBefore = hz;
          } else if (!done) {
            begin();
            tone(hz, clipUs(us));
          }
        },
        show: () => {},
        keyWaiting: () => done,
        nowUs: () => 0,
        // The first frame is shown at once; then the page's events get a
        // turn every slice (a message: a timer of 0 ms may wait 4).
        wait: () =>
          drawn === 1 || drawn % kFramesPerSlice === 0
            ? new Promise((resolve) => {
                channel.port1.onmessage = resolve;
                channel.port2.postMessage(0);
              })
            : undefined,
        readLine: () => null,
      };
      await TextdemoEngine.run(module, host, { seed: run.seed, delay: run.delay });
      channel.port1.close();
      const endUs = clipUs(exports.td_elapsed_us());
      // The synthesiser of the same instance makes the sound.
      this.exports = exports;

      this.frames = frameUs.length;
      this.video = video.subarray(0, 2 * kCells * this.frames);
      this.firstUs = this.frames > 0 ? frameUs[0] : endUs;
      const lastUs = this.frames > 0 ? frameUs[this.frames - 1] : endUs;
      this.endUs = Math.max(endUs, lastUs) - this.firstUs;
      this.frameUs = Float64Array.from(frameUs, (us) => us - this.firstUs);
      if (firstToneHz !== 0 && this.frames > 0) {
        tones.unshift([this.firstUs, firstToneHz]);
      }
      this.toneUs = Float64Array.from(tones, ([us]) => us - this.firstUs);
      this.toneHz = Uint16Array.from(tones, ([, hz]) => hz);
      // A scene that gave way to the next before a frame of its own has none.
      this.scenes = [];
      sceneFrames.forEach((frame, i) => {
        const next = i + 1 < sceneFrames.length ? sceneFrames[i + 1] : this.frames;
        if (frame < next) {
          const scene = { scene: i + 1 };
          if (i < sceneNames.length) {
            scene.name = sceneNames[i];
          }
          scene.frame = frame + 1;
          scene.us = this.frameUs[frame];
          this.scenes.push(scene);
        }
      });
    }

    load(video, i) {
      video.set(this.video.subarray(2 * kCells * i, 2 * kCells * (i + 1)));
    }
  }

  // ---- The screen -----------------------------------------------------------

  // Whether blinking text shows its foreground at a time on the show's clock:
  // 16 retraces of 70.086 Hz on, 16 off, the first half on.
  function blinkVisible(showUs) {
    const product = Math.floor(showUs) * kRetracesNumerator;
    const retraces = (product - (product % kRetracesDenominator)) / kRetracesDenominator;
    return Math.floor(retraces / kBlinkHalfPeriod) % 2 === 0;
  }

  // Draws video memory as the VGA does: 9-pixel cells from an 8-pixel font,
  // the ninth column repeating the eighth for the line-drawing codes, bit 7
  // of the attribute blinking (or, with ice, a bright background). Only cells
  // that changed are drawn again.
  class Screen {
    constructor(canvas, meta) {
      this.height = meta.fontHeight;
      this.ice = meta.ice;
      this.glyphs = base64Bytes(meta.glyphs);
      canvas.width = kWidth;
      canvas.height = kRows * this.height;
      this.context = canvas.getContext("2d", { alpha: false });
      this.image = this.context.createImageData(kWidth, kRows * this.height);
      this.pixels = new Uint32Array(this.image.data.buffer);
      // ImageData is R, G, B, A in memory: as little-endian words, A B G R.
      this.palette = new Uint32Array(16);
      meta.palette.forEach((hex, i) => {
        const rgb = parseInt(hex.slice(1), 16);
        this.palette[i] =
          (0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff)) >>> 0;
      });
      this.drawn = new Uint8Array(2 * kCells);
      this.blink = true;
      this.valid = false;
      this.cursorCell = -1;
    }

    // The cursor, when one is given ({ column, row } from 1), is the VGA's
    // default: scan lines 13 and 14 of 16 (so scaled) in the cell's
    // foreground, across the cell.
    draw(video, blink, cursor = null) {
      if (this.ice) {
        blink = true;
      }
      let changed = false;
      const cursorCell = cursor === null ? -1 : (cursor.row - 1) * kColumns + (cursor.column - 1);
      for (let cell = 0; cell < kCells; ++cell) {
        const character = video[2 * cell];
        const attribute = video[2 * cell + 1];
        const same =
          cell !== cursorCell &&
          cell !== this.cursorCell &&
          this.valid &&
          character === this.drawn[2 * cell] &&
          attribute === this.drawn[2 * cell + 1] &&
          (blink === this.blink || this.ice || (attribute & 0x80) === 0);
        if (!same) {
          this.drawCell(cell, character, attribute, blink);
          changed = true;
        }
      }
      if (cursorCell >= 0) {
        this.drawCursor(cursorCell, video[2 * cursorCell + 1]);
      }
      this.cursorCell = cursorCell;
      this.drawn.set(video);
      this.blink = blink;
      this.valid = true;
      if (changed) {
        this.context.putImageData(this.image, 0, 0);
      }
    }

    drawCursor(cell, attribute) {
      const colour = this.palette[attribute & 15];
      const column = cell % kColumns;
      const row = (cell - column) / kColumns;
      const first = Math.floor((13 * this.height) / 16);
      const last = Math.floor((14 * this.height) / 16);
      for (let y = first; y <= last; ++y) {
        const at = (row * this.height + y) * kWidth + column * kCellWidth;
        this.pixels.fill(colour, at, at + kCellWidth);
      }
    }

    drawCell(cell, character, attribute, blink) {
      const background = this.palette[this.ice ? (attribute >> 4) & 15 : (attribute >> 4) & 7];
      let foreground = this.palette[attribute & 15];
      if (!this.ice && (attribute & 0x80) !== 0 && !blink) {
        foreground = background;
      }
      const ninth = character >= 0xc0 && character <= 0xdf;
      const column = cell % kColumns;
      const row = (cell - column) / kColumns;
      let at = row * this.height * kWidth + column * kCellWidth;
      const glyph = character * this.height;
      for (let y = 0; y < this.height; ++y, at += kWidth) {
        const bits = this.glyphs[glyph + y];
        for (let x = 0; x < 8; ++x) {
          this.pixels[at + x] = bits & (0x80 >> x) ? foreground : background;
        }
        this.pixels[at + 8] = ninth && bits & 1 ? foreground : background;
      }
    }
  }

  // ---- The sound ------------------------------------------------------------

  // The synthesiser of `exports` rendered from state.rendered up to sample
  // `to` into out (from its index `at`), told each change of tone
  // ([sample, hz], in order, from state.next on) as its sample comes.
  function renderSynth(exports, changes, state, to, out, at) {
    while (state.rendered < to) {
      if (state.next < changes.length && changes[state.next][0] <= state.rendered) {
        exports.td_synth_tone(changes[state.next++][1]);
        continue;
      }
      const change = state.next < changes.length ? changes[state.next][0] : to;
      const count = Math.min(change, to, state.rendered + kRenderSamples) - state.rendered;
      out.set(new Float32Array(exports.memory.buffer, exports.td_synth_render(count), count), at);
      at += count;
      state.rendered += count;
    }
  }

  // The speaker's sound as the program's WAV holds it: the engine's own
  // synthesiser told each change of tone at the sample the WAV tells it
  // (the instant's whole samples rendered first). Rendered once, as far as
  // it is asked for, and kept.
  class Sound {
    constructor(exports, recording) {
      this.exports = exports;
      // The page's time 0 on the WAV's clock, and each change at the
      // sample the WAV makes it, counted from there.
      const firstUs = recording.firstUs;
      const sampleAt = (us) => Math.floor(((firstUs + us) * kSampleRate) / 1e6);
      this.changes = Array.from(recording.toneUs, (us, i) => [sampleAt(us) - sampleAt(0), recording.toneHz[i]]);
      this.length = Math.max(0, sampleAt(recording.endUs) - sampleAt(0));
      this.samples = new Float32Array(this.length);
      this.rendered = 0;
      this.next = 0;
      exports.td_synth_reset();
    }

    // Samples from..to (counted from the page's time 0) of the sound.
    samplesOf(from, to) {
      from = Math.max(0, Math.min(from, this.length));
      to = Math.max(from, Math.min(to, this.length));
      this.renderUntil(to);
      return this.samples.subarray(from, to);
    }

    renderUntil(to) {
      renderSynth(this.exports, this.changes, this, to, this.samples, this.rendered);
    }
  }

  // Plays the sound on an audio context: buffers of its samples, one after
  // the other, each starting where the one before ends.
  class Voice {
    constructor(context, sound) {
      this.context = context;
      this.sound = sound;
      this.playing = [];
      this.next = sound.length;
    }

    // From show time fromUs on, with fromUs sounding at context time atS.
    start(fromUs, atS) {
      this.stop();
      this.next = Math.round((fromUs * kSampleRate) / 1e6);
      this.originSample = this.next;
      this.originS = atS;
    }

    // Schedules the buffers that begin before untilUs.
    scheduleUntil(untilUs) {
      const now = this.context.currentTime;
      const until = Math.min(this.sound.length, Math.ceil((untilUs * kSampleRate) / 1e6));
      while (this.next < until) {
        const samples = this.sound.samplesOf(this.next, this.next + kBufferSamples);
        const startS = this.originS + (this.next - this.originSample) / kSampleRate;
        this.next += samples.length;
        if (startS + samples.length / kSampleRate <= now || samples.length === 0) {
          continue;
        }
        const buffer = this.context.createBuffer(1, samples.length, kSampleRate);
        buffer.copyToChannel(samples, 0);
        const source = this.context.createBufferSource();
        source.buffer = buffer;
        source.connect(this.context.destination);
        if (startS >= now) {
          source.start(startS);
        } else {
          source.start(now, now - startS);
        }
        source.onended = () => {
          source.disconnect();
          const at = this.playing.indexOf(source);
          if (at >= 0) {
            this.playing.splice(at, 1);
          }
        };
        this.playing.push(source);
      }
    }

    stop() {
      for (const source of this.playing) {
        source.onended = null;
        source.stop();
        source.disconnect();
      }
      this.playing = [];
      this.next = this.sound.length;
    }
  }

  // ---- The program itself --------------------------------------------------

  // The text cursor blinks every 16 retraces: 8 shown, 8 not.
  function cursorVisible(showUs) {
    const product = Math.floor(showUs) * kRetracesNumerator;
    const retraces = (product - (product % kRetracesDenominator)) / kRetracesDenominator;
    return Math.floor(retraces / 8) % 2 === 0;
  }

  // The sound of the program as it plays, on the audio context's clock: the
  // synthesiser renders up to the moment the engine has reached, whose tone
  // changes are all known, and that plays this much later.
  const kLiveLeadS = 0.08;

  // The show as the program runs it, on the page's clock: the console, the
  // calibration and its prompt, the delay value typed in the page, a road
  // seeded by the time of day, any key ending it, the console as the end
  // leaves it. Keys come through key(); end() gives up on it.
  class ProgramRun {
    constructor(module, screen, audio) {
      this.module = module;
      this.screen = screen;
      this.audio = audio;
      this.exports = null;
      this.state = "starting"; // "prompt", "show", "ended"
      this.code = null;
      this.frames = 0;
      this.line = null; // the line typed so far, while the prompt reads one
      this.lineDone = null;
      this.keyWaiting = false;
      this.dirty = true;
      this.changes = [];
      this.rendered = 0;
      this.next = 0;
      this.abandoned = false;
    }

    // Local time of day, as the BIOS counts it from midnight.
    static timeOfDayUs() {
      const now = new Date();
      const seconds = now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
      return seconds * 1e6 + now.getMilliseconds() * 1000;
    }

    nowUs() {
      return (performance.now() - this.startMs) * 1000;
    }

    async run() {
      this.startMs = performance.now();
      if (this.audio !== null) {
        this.audio.resume().catch(() => {});
        this.originS = this.audio.currentTime + kLiveLeadS;
      }
      const host = {
        attach: (e) => {
          this.exports = e;
          e.td_synth_reset();
        },
        frame: () => {
          ++this.frames;
          this.state = "show";
        },
        frameEnded: () => {},
        scene: () => {},
        tone: (hz, us) => this.changes.push([Math.floor((us * kSampleRate) / 1e6), hz]),
        show: () => {
          this.dirty = true;
        },
        keyWaiting: () => this.keyWaiting,
        nowUs: () => this.nowUs(),
        wait: (ms) => {
          this.dirty = true;
          this.sound();
          const deadline = performance.now() + ms;
          return new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - performance.now())));
        },
        readLine: () => {
          this.state = "prompt";
          this.line = "";
          this.dirty = true;
          return new Promise((resolve) => {
            this.lineDone = resolve;
          });
        },
      };
      const frame = () => {
        if (this.abandoned) {
          return;
        }
        this.draw();
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      this.timer = setInterval(() => this.sound(), 25);
      this.code = await TextdemoEngine.run(this.module, host, {
        realClock: true,
        startTodUs: ProgramRun.timeOfDayUs(),
      });
      this.sound();
      clearInterval(this.timer);
      this.state = "ended";
      this.dirty = true;
      this.draw();
      return this.code;
    }

    draw() {
      const e = this.exports;
      if (e === null) {
        return;
      }
      const cursor = e.td_cursor();
      const visible = (cursor & 0x10000) !== 0 && cursorVisible(this.nowUs());
      const key = `${visible}`;
      if (!this.dirty && key === this.drawnKey) {
        return;
      }
      this.dirty = false;
      this.drawnKey = key;
      const video = new Uint8Array(e.memory.buffer, e.td_video(), 2 * kCells);
      const at = visible ? { column: cursor & 0xff, row: (cursor >> 8) & 0xff } : null;
      this.screen.draw(video, blinkVisible(this.nowUs()), at);
    }

    // Renders the sound up to the engine's clock and hands it to Web Audio.
    sound() {
      const e = this.exports;
      if (e === null || this.audio === null || this.abandoned) {
        return;
      }
      const to = Math.floor((this.nowUs() * kSampleRate) / 1e6);
      if (to <= this.rendered) {
        return;
      }
      const samples = new Float32Array(to - this.rendered);
      renderSynth(e, this.changes, this, to, samples, 0);
      const startS = this.originS + (to - samples.length) / kSampleRate;
      if (startS + samples.length / kSampleRate <= this.audio.currentTime) {
        return;
      }
      const buffer = this.audio.createBuffer(1, samples.length, kSampleRate);
      buffer.copyToChannel(samples, 0);
      const source = this.audio.createBufferSource();
      source.buffer = buffer;
      source.connect(this.audio.destination);
      source.start(Math.max(startS, this.audio.currentTime));
      source.onended = () => source.disconnect();
    }

    // A key typed in the page: at the prompt it edits the line, as the
    // console's line editor does; in the show any key ends it.
    key(event) {
      if (this.state === "show") {
        this.keyWaiting = true;
        return;
      }
      if (this.state !== "prompt" || this.exports === null) {
        return;
      }
      const e = this.exports;
      if (event.key === "Enter") {
        for (const c of "\r\n") {
          e.td_console_put(c.charCodeAt(0));
        }
        const line = this.line;
        this.line = null;
        this.state = "starting";
        this.lineDone(line);
      } else if (event.key === "Backspace") {
        if (this.line.length > 0) {
          this.line = this.line.slice(0, -1);
          for (const c of "\b \b") {
            e.td_console_put(c.charCodeAt(0));
          }
        }
      } else if (event.key.length === 1 && event.key >= " " && event.key <= "~") {
        this.line += event.key;
        e.td_console_put(event.key.charCodeAt(0));
      }
      this.dirty = true;
    }

    // The page goes back to the run: nothing of the program goes on.
    end() {
      this.abandoned = true;
      clearInterval(this.timer);
    }

    // The console's characters, row by row, for tests.
    text() {
      const e = this.exports;
      if (e === null) {
        return "";
      }
      const video = new Uint8Array(e.memory.buffer, e.td_video(), 2 * kCells);
      let text = "";
      for (let row = 0; row < kRows; ++row) {
        for (let column = 0; column < kColumns; ++column) {
          text += String.fromCharCode(video[2 * (row * kColumns + column)]);
        }
        text += "\n";
      }
      return text;
    }
  }

  // ---- The player -----------------------------------------------------------

  function formatTime(us) {
    const seconds = Math.floor(us / 1e6);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
  }

  class Player {
    constructor(meta, recording, screen, module) {
      this.meta = meta;
      this.recording = recording;
      // Only a page with the engine has its synthesiser.
      this.sound = recording.exports ? new Sound(recording.exports, recording) : null;
      this.canvas = document.getElementById("screen");
      this.screen = screen;
      // The engine, for the program itself; null on a recorded page.
      this.module = module;
      this.program = null;
      this.video = new Uint8Array(2 * kCells);
      this.videoFrame = -1;
      this.positionUs = 0;
      this.playing = false;
      this.runs = 0;
      this.ended = false;
      this.audio = null;
      this.voice = null;
      this.clock = null;

      this.startButton = document.getElementById("start");
      this.playButton = document.getElementById("play");
      this.replayButton = document.getElementById("replay");
      this.seek = document.getElementById("seek");
      this.time = document.getElementById("time");
      this.seek.max = String(Math.round(recording.endUs / 1000));
      this.markScenes();
      this.bindControls();
      this.fit();
      window.addEventListener("resize", () => this.fit());
      document.addEventListener("fullscreenchange", () => {
        const button = document.getElementById("fullscreen");
        const label = document.fullscreenElement ? "Leave full screen" : "Full screen";
        button.textContent = label;
        button.setAttribute("aria-label", label);
        this.fit();
      });
      this.show(0, true);
      document.getElementById("start-label").textContent = "Play";
    }

    markScenes() {
      const scenes = document.getElementById("scenes");
      const endUs = Math.max(1, this.recording.endUs);
      for (const scene of this.recording.scenes) {
        const mark = document.createElement("button");
        mark.type = "button";
        mark.style.left = `${(100 * scene.us) / endUs}%`;
        const name = scene.name === undefined ? "" : `: ${scene.name}`;
        const label = `Scene ${scene.scene}${name}, at ${formatTime(scene.us)}`;
        mark.title = label;
        mark.setAttribute("aria-label", label);
        mark.addEventListener("click", () => this.seekTo(scene.us));
        scenes.appendChild(mark);
      }
    }

    bindControls() {
      this.startButton.addEventListener("click", () => this.play());
      const programButton = document.getElementById("program");
      if (this.module === null) {
        programButton.hidden = true;
      }
      programButton.addEventListener("click", () => this.runProgram());
      this.playButton.addEventListener("click", () => this.toggle());
      this.replayButton.addEventListener("click", () => {
        this.seekTo(0);
        this.play();
      });
      document.getElementById("fullscreen").addEventListener("click", () => this.fullScreen());
      const player = document.getElementById("player");
      const wake = () => {
        player.classList.add("awake");
        clearTimeout(this.sleep);
        this.sleep = setTimeout(() => player.classList.remove("awake"), 2500);
      };
      player.addEventListener("mousemove", wake);
      document.addEventListener("keydown", wake);
      this.seek.addEventListener("input", () => this.seekTo(Number(this.seek.value) * 1000));
      document.addEventListener("keydown", (event) => this.key(event));
    }

    key(event) {
      if (event.ctrlKey || event.altKey || event.metaKey) {
        return;
      }
      // The program, while it runs, has every key.
      if (this.program !== null && this.program.state !== "ended") {
        if (!["Shift", "Control", "Alt", "Meta", "CapsLock", "Tab"].includes(event.key)) {
          event.preventDefault();
          this.program.key(event);
        }
        return;
      }
      if (!this.startButton.hidden) {
        if (!["Shift", "Control", "Alt", "Meta", "CapsLock", "Tab"].includes(event.key)) {
          event.preventDefault();
          this.play();
        }
        return;
      }
      if (event.key === " ") {
        // Space is the player's, also on a focused control: kept from the
        // control, it pauses and resumes rather than pressing it again.
        event.preventDefault();
        this.toggle();
      } else if (event.key === "f" || event.key === "F") {
        this.fullScreen();
      } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
        // Also on the seek bar, whose own step is a millisecond.
        event.preventDefault();
        this.seekTo(this.now() + (event.key === "ArrowLeft" ? -5e6 : 5e6));
      }
    }

    fullScreen() {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        const player = document.getElementById("player");
        if (player.requestFullscreen) {
          player.requestFullscreen().catch(() => {});
        }
      }
    }

    // The picture at 4:3 (720 x 400 shown as 720 x 540), as large as the
    // stage allows, but a whole multiple of that size in device pixels where
    // one fills most of it, so that every column of the show is equally wide.
    // (The 400 rows become 540 x k: at 4:3 they cannot all be equal.)
    fit() {
      const stage = document.getElementById("stage");
      const ratio = window.devicePixelRatio || 1;
      const width = stage.clientWidth * ratio;
      const height = stage.clientHeight * ratio;
      let scale = Math.min(width / kWidth, height / 540);
      if (scale >= 1 && Math.floor(scale) / scale >= 0.8) {
        scale = Math.floor(scale);
      }
      scale = Math.max(scale, 0.1);
      this.canvas.style.width = `${(kWidth * scale) / ratio}px`;
      this.canvas.style.height = `${(540 * scale) / ratio}px`;
    }

    // Draws the frame shown at us (or the given one of the frames shown at
    // that moment), with the blink as it then stood or in its visible phase.
    show(us, blinkOn, frame = this.recording.frameAt(us)) {
      const recording = this.recording;
      if (recording.frames === 0) {
        return;
      }
      if (frame !== this.videoFrame) {
        recording.load(this.video, frame, this.videoFrame);
        this.videoFrame = frame;
      }
      this.screen.draw(this.video, blinkOn || blinkVisible(recording.firstUs + us));
      const time = `${formatTime(us)} / ${formatTime(recording.endUs)}`;
      this.seek.value = String(Math.round(us / 1000));
      this.seek.setAttribute("aria-valuetext", time);
      this.time.textContent = time;
    }

    // The show's time now: from the audio clock while sound plays, so that
    // picture and sound cannot drift apart.
    now() {
      if (!this.playing) {
        return this.positionUs;
      }
      const clock = this.clock;
      const elapsedS = clock.seconds() - clock.originS;
      return Math.min(this.recording.endUs, clock.originUs + Math.max(0, elapsedS) * 1e6);
    }

    openAudio() {
      if (this.audio !== null || this.sound === null || typeof AudioContext === "undefined") {
        return;
      }
      try {
        this.audio = new AudioContext({ latencyHint: "playback", sampleRate: kSampleRate });
        this.voice = new Voice(this.audio, this.sound);
      } catch (error) {
        this.audio = null;
      }
    }

    // The program itself in place of the run: a show of its own, from the
    // console on, until the page goes back to the run.
    runProgram() {
      this.pause();
      this.startButton.hidden = true;
      this.leaveProgram();
      this.openAudio();
      this.screen.valid = false;
      const program = new ProgramRun(this.module, this.screen, this.audio);
      this.program = program;
      const root = document.documentElement;
      root.dataset.program = "running";
      program.run().then(
        (code) => {
          if (this.program === program) {
            root.dataset.program = `ended ${code}`;
          }
        },
        (error) => showMessage(`The program failed: ${error.message}`),
      );
    }

    leaveProgram() {
      if (this.program === null) {
        return;
      }
      this.program.end();
      this.program = null;
      delete document.documentElement.dataset.program;
      this.screen.valid = false;
      this.show(this.positionUs, false);
    }

    play() {
      this.leaveProgram();
      this.startButton.hidden = true;
      if (this.playing) {
        return;
      }
      if (this.ended || this.positionUs >= this.recording.endUs) {
        this.positionUs = 0;
      }
      this.ended = false;
      this.replayButton.hidden = true;
      this.openAudio();
      this.playing = true;
      this.playButton.textContent = "Pause";
      this.playButton.setAttribute("aria-label", "Pause");
      this.startClock();
      // Animation frames stop in a hidden tab; the sound goes on being
      // scheduled, and the show ends, without them.
      this.timer = setInterval(() => this.keepUp(), 250);
      // A pause and a play within one animation frame must not leave two
      // chains of frames running.
      const run = ++this.runs;
      const frame = () => {
        if (run === this.runs && this.playing) {
          this.frame();
          requestAnimationFrame(frame);
        }
      };
      frame();
    }

    keepUp() {
      if (!this.playing) {
        return;
      }
      this.checkClock();
      const us = this.now();
      if (us >= this.recording.endUs) {
        this.end();
      } else if (this.clock.audio) {
        this.voice.scheduleUntil(us + kScheduleAheadS * 1e6);
      }
    }

    startClock() {
      const audio = this.audio;
      if (audio !== null) {
        audio.resume().catch(() => {});
        const originS = audio.currentTime + kStartLeadS;
        this.voice.start(this.positionUs, originS);
        this.voice.scheduleUntil(this.positionUs + kScheduleAheadS * 1e6);
        // The picture follows what is heard: the context's time less the
        // output's latency.
        this.clock = {
          seconds: () => audio.currentTime - (audio.outputLatency || audio.baseLatency || 0),
          originS,
          originUs: this.positionUs,
          audio: true,
          checkS: performance.now() / 1000,
          checkTime: audio.currentTime,
        };
      } else {
        this.clock = this.wallClock(this.positionUs);
      }
    }

    wallClock(originUs) {
      return {
        seconds: () => performance.now() / 1000,
        originS: performance.now() / 1000,
        originUs,
        audio: false,
      };
    }

    // An audio clock that does not move (no output device, or the browser
    // refused sound) would freeze the picture: the show goes on without sound.
    checkClock() {
      const clock = this.clock;
      if (!clock.audio) {
        return;
      }
      const wallS = performance.now() / 1000;
      if (this.audio.currentTime !== clock.checkTime) {
        clock.checkS = wallS;
        clock.checkTime = this.audio.currentTime;
      } else if (wallS - clock.checkS > kStalledAudioS) {
        const us = this.now();
        this.voice.stop();
        this.clock = this.wallClock(us);
      }
    }

    pause() {
      if (!this.playing) {
        return;
      }
      this.positionUs = this.now();
      this.playing = false;
      clearInterval(this.timer);
      if (this.voice) {
        this.voice.stop();
      }
      this.playButton.textContent = "Play";
      this.playButton.setAttribute("aria-label", "Play");
    }

    toggle() {
      if (this.playing) {
        this.pause();
      } else {
        this.play();
      }
    }

    seekTo(us) {
      us = Math.min(Math.max(0, us), this.recording.endUs);
      this.leaveProgram();
      const playing = this.playing;
      this.pause();
      this.positionUs = us;
      this.ended = false;
      this.replayButton.hidden = true;
      if (playing && us < this.recording.endUs) {
        this.play();
      } else {
        this.show(us, false);
      }
    }

    end() {
      this.pause();
      this.positionUs = this.recording.endUs;
      this.ended = true;
      this.show(this.positionUs, false);
      this.replayButton.hidden = false;
      this.replayButton.focus();
    }

    frame() {
      this.keepUp();
      if (this.playing) {
        this.show(this.now(), false);
      }
    }

    // The test hook: #frame=N opens paused at frame N (from 1), drawn with
    // blinking text in its visible phase, and says so on the root element.
    openAtFrame() {
      const match = /^#frame=(\d+)$/.exec(window.location.hash);
      if (match === null) {
        return;
      }
      const frame = Number(match[1]);
      const root = document.documentElement;
      delete root.dataset.frame;
      if (frame < 1 || frame > this.recording.frames) {
        showMessage(`This page holds frames 1 to ${this.recording.frames}, not ${frame}.`);
        return;
      }
      this.pause();
      this.leaveProgram();
      this.startButton.hidden = true;
      this.positionUs = this.recording.frameUs[frame - 1];
      this.show(this.positionUs, true, frame - 1);
      root.dataset.frame = String(frame);
    }
  }

  function showMessage(text) {
    const message = document.getElementById("message");
    message.textContent = text;
    message.hidden = false;
  }

  async function open() {
    const meta = JSON.parse(document.getElementById("show-meta").textContent);
    let recording;
    let module = null;
    let firstFrameMs = null;
    const screen = new Screen(document.getElementById("screen"), meta);
    const data = document.getElementById("show-data").textContent.trim();
    if (data !== "") {
      if (typeof DecompressionStream === "undefined") {
        throw new Error("this browser cannot unpack the show (it has no DecompressionStream)");
      }
      recording = new Recording(await inflate(base64Bytes(data)), meta.scenes);
    } else {
      if (typeof WebAssembly === "undefined") {
        throw new Error("this browser cannot run the show (it has no WebAssembly)");
      }
      const engine = base64Bytes(document.getElementById("engine").textContent);
      module = await WebAssembly.compile(engine);
      // The first frame is shown as soon as the engine draws it.
      const first = (video) => {
        screen.draw(video, true);
        firstFrameMs = performance.now();
      };
      recording = await EngineRun.compute(module, meta.run, meta.sceneNames, first);
    }
    const player = new Player(meta, recording, screen, module);
    player.openAtFrame();
    window.addEventListener("hashchange", () => player.openAtFrame());
    // For tests and the curious: the show as the page holds it.
    window.textdemo = {
      frames: recording.frames,
      firstUs: recording.firstUs,
      endUs: recording.endUs,
      frameUs: (frame) => recording.frameUs[frame - 1],
      scenes: recording.scenes,
      // The tone changes, and the samples from..to (at 48 kHz from the
      // page's time 0) as the page hands them to Web Audio.
      tones: () => Array.from(recording.toneUs, (us, i) => ({ us, hz: recording.toneHz[i] })),
      samples: (from, to) => Array.from(player.sound.samplesOf(from, to)),
      sampleRate: kSampleRate,
      blinkVisible: (showUs) => blinkVisible(showUs),
      player,
      // The program itself, once it was asked for: its state ("prompt",
      // "show", "ended"), exit code, frames and console text.
      get program() {
        return player.program;
      },
      // Milliseconds from the start of the page's loading until it showed
      // its first frame (the engine's page), and until it could play.
      firstFrameMs: firstFrameMs ?? performance.now(),
      readyMs: performance.now(),
    };
  }

  open().catch((error) => {
    document.getElementById("start").hidden = true;
    showMessage(`The show cannot be played: ${error.message}`);
  });
})();
