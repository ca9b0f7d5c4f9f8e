// The show's engine, compiled to WebAssembly, as a script can run it: one
// show per instance of the module, its platform served by a host object.
// The engine's two waits (the frame's, and a typed line's) may suspend it:
// the host returns a promise, the module's stack is unwound (asyncify) and
// rewound into the wait once the promise settles. The page pastes this in
// as it is; the tests load it in node.
"use strict";

const TextdemoEngine = (() => {
  // asyncify's states, but for 0: running or returned.
  const kUnwinding = 1;
  const kRewinding = 2;

  class Exit {
    constructor(code) {
      this.code = code;
    }
  }

  // host: frame(video) with the 4000 bytes of video memory, frameEnded(toneHz),
  // scene(), tone(hz, elapsedUs), show(), keyWaiting(), nowUs(), and the two
  // that may return a promise to suspend: wait(ms) and readLine() (a string,
  // or null at the end of input); attach(exports), if given, is handed the
  // module's exports before the show starts (its video memory, its
  // synthesiser). Resolves to the show's exit code.
  async function run(module, host, { seed = null, delay = null, realClock = false, startTodUs = 0 } = {}) {
    let exports = null;
    let pending = null;
    let lineBytes = 0;
    const async = () => exports.asyncify_get_state();
    const suspend = (promise) => {
      const data = exports.td_async_data();
      const words = new Uint32Array(exports.memory.buffer, data, 2);
      words[0] = data + 8;
      words[1] = data + 4 * exports.td_async_data_words();
      exports.asyncify_start_unwind(data);
      pending = promise;
    };
    const env = {
      td_frame: (pointer) => host.frame(new Uint8Array(exports.memory.buffer, pointer, 4000)),
      td_frame_ended: (toneHz) => host.frameEnded(toneHz),
      td_scene: () => host.scene(),
      td_tone: (hz, elapsedUs) => host.tone(hz, elapsedUs),
      td_show: () => host.show(),
      td_key_waiting: () => (host.keyWaiting() ? 1 : 0),
      td_now_us: () => host.nowUs(),
      td_wait: (ms) => {
        if (async() === kRewinding) {
          exports.asyncify_stop_rewind();
          return;
        }
        const waited = host.wait(ms);
        if (waited instanceof Promise) {
          suspend(waited);
        }
      },
      td_read_line: (pointer, capacity) => {
        if (async() === kRewinding) {
          exports.asyncify_stop_rewind();
          return lineBytes;
        }
        suspend(
          Promise.resolve(host.readLine()).then((line) => {
            if (line === null) {
              lineBytes = -1;
              return;
            }
            const bytes = new TextEncoder().encode(line);
            // Longer than the buffer: too long to be an entry.
            lineBytes = bytes.length > capacity ? capacity + 1 : bytes.length;
            new Uint8Array(exports.memory.buffer, pointer, capacity).set(bytes.subarray(0, capacity));
          }),
        );
        return 0;
      },
      td_exit: (code) => {
        throw new Exit(code);
      },
    };
    const wasi = { proc_exit: (code) => env.td_exit(code) };
    const instance = await WebAssembly.instantiate(module, { env, wasi_snapshot_preview1: wasi });
    exports = instance.exports;
    exports._initialize();
    if (host.attach) {
      host.attach(exports);
    }
    const flags =
      (seed !== null ? 1 : 0) | (delay !== null ? 2 : 0) | (realClock ? 4 : 0) | 8;
    exports.td_configure(flags, seed ?? 0, delay ?? 0, startTodUs);
    for (;;) {
      try {
        exports.td_run();
      } catch (error) {
        if (error instanceof Exit) {
          return error.code;
        }
        throw error;
      }
      if (async() !== kUnwinding) {
        throw new Error("the engine returned without ending the show");
      }
      exports.asyncify_stop_unwind();
      await pending;
      pending = null;
      exports.asyncify_start_rewind(exports.td_async_data());
    }
  }

  return { run };
})();
