// Service protocol adapter: one invocation path, a checked target identity, bounded input,
// an absolute deadline and declared error codes only. It never echoes inputs, secrets or
// remote error text.
import { createServer } from "node:http";
import { randomUUID } from "node:crypto";
import { decodeWire, encodeWire } from "@velmora-run/space";

const ENVELOPE_ALLOWANCE_BYTES = 65536;
const HANDLER_LIMIT_MS = 120000;
const FAILURE_MESSAGE = "Inspect the durable workflow receipt before recovery.";
const CAUSE_CODE = /^[a-z0-9_]{1,80}$/;

class ServiceFailure extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

export function serviceHost({
  identity,
  principalId,
  contract,
  path,
  handler,
  maxInputBytes = 4194304,
  concurrency = 4,
  revision = null,
  log = (line) => console.log(line),
}) {
  const declared = new Set(contract.errors ?? []);
  let active = 0;

  const send = (res, status, text) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(text);
  };
  const sendError = (res, status, code, message) =>
    send(res, status, JSON.stringify({ error: { code, message } }));

  async function readBody(req, limit) {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > limit) throw new ServiceFailure("input_too_large");
      chunks.push(chunk);
    }
    return Buffer.concat(chunks).toString("utf8");
  }

  function checkPacket(packet) {
    const context = packet?.context;
    const input = packet?.input;
    const bound =
      context !== null &&
      typeof context === "object" &&
      input !== null &&
      typeof input === "object" &&
      !Array.isArray(input) &&
      Buffer.byteLength(encodeWire(input)) <= maxInputBytes &&
      context.instance_id === identity.instance_id &&
      context.branch_id === identity.branch_id &&
      context.execution_principal_id === principalId &&
      context.contract_fingerprint === contract.fingerprint &&
      context.operation === contract.key;
    if (!bound) throw new ServiceFailure("binding_mismatch");
    const deadline = context.deadline_unix_ms;
    if (!Number.isSafeInteger(deadline) || deadline <= Date.now()) {
      throw new ServiceFailure("deadline_exceeded");
    }
    return { context, input, deadline };
  }

  return createServer(async (req, res) => {
    if (req.method === "GET" && req.url === "/health") {
      send(res, 200, JSON.stringify({ status: "ready", active, revision }));
      return;
    }
    if (req.method !== "POST" || req.url !== path) {
      sendError(res, 404, "not_found", "Unknown endpoint");
      return;
    }
    if (active >= concurrency) {
      sendError(res, 503, "service_busy", "Capacity is occupied; inspect the same workflow before retrying.");
      return;
    }

    active += 1;
    const ids = { invocation_id: null, request_id: null, workflow_id: null };
    const controller = new AbortController();
    const onClose = () => {
      if (!res.writableEnded) controller.abort();
    };
    res.on("close", onClose);
    let timer;
    try {
      const packet = decodeWire(await readBody(req, maxInputBytes + ENVELOPE_ALLOWANCE_BYTES));
      ids.invocation_id = packet?.context?.invocation_id ?? null;
      ids.request_id = packet?.context?.request_id ?? null;
      ids.workflow_id = packet?.context?.idempotency_key ?? null;
      const { context, input, deadline } = checkPacket(packet);
      timer = setTimeout(() => controller.abort(), Math.min(deadline - Date.now(), HANDLER_LIMIT_MS));
      const value = await handler(input, { context, signal: controller.signal, deadline });
      if (controller.signal.aborted) throw new ServiceFailure("deadline_exceeded");
      send(res, 200, encodeWire(value));
      log(JSON.stringify({ event: "completed", ...ids }));
    } catch (error) {
      const own = controller.signal.aborted ? "deadline_exceeded" : error?.code;
      const code = declared.has(own) ? own : contract.unavailable;
      const causeCode = typeof own === "string" && CAUSE_CODE.test(own) ? own : "handler_failure";
      if (!res.headersSent) sendError(res, 400, code, FAILURE_MESSAGE);
      log(JSON.stringify({ event: "failed", ...ids, code, cause_code: causeCode, diagnostic_id: randomUUID() }));
    } finally {
      clearTimeout(timer);
      res.off("close", onClose);
      active -= 1;
    }
  });
}
