// One bounded calculation in a child process: a pinned command without a shell, wire JSON
// on standard input and output, killed at the deadline. Calculators must not start
// descendants of their own.
import { spawn } from "node:child_process";
import { decodeWire, encodeWire } from "@velmora-run/space";

class CalculationFailure extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

export function calculate(argv, input, { signal, deadline, maxBytes = 8388608 } = {}) {
  if (signal?.aborted || !(Date.now() < deadline)) {
    return Promise.reject(new CalculationFailure("deadline_exceeded"));
  }
  return new Promise((resolve, reject) => {
    const [program, ...args] = argv;
    const child = spawn(program, args, { shell: false, stdio: ["pipe", "pipe", "pipe"], killSignal: "SIGKILL" });
    const chunks = [];
    let size = 0;
    let settled = false;

    const finish = (outcome) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener("abort", fail);
      outcome();
    };
    function fail() {
      child.kill("SIGKILL");
      finish(() => reject(new CalculationFailure("calculation_failed")));
    }
    const timer = setTimeout(fail, Math.max(0, deadline - Date.now()));
    signal?.addEventListener("abort", fail, { once: true });

    child.stdout.on("data", (chunk) => {
      size += chunk.length;
      if (size > maxBytes) fail();
      else chunks.push(chunk);
    });
    child.stderr.resume(); // drained, never logged
    child.on("error", fail);
    child.on("close", (code) => {
      if (code !== 0) return fail();
      try {
        const output = decodeWire(Buffer.concat(chunks).toString("utf8"));
        finish(() => resolve(output));
      } catch {
        fail();
      }
    });
    child.stdin.on("error", () => {});
    child.stdin.end(encodeWire(input));
  });
}
