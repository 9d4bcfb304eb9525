// Entry point: the configuration names the target identity, the contract, the invocation
// path, the pinned calculator command and the port. Private worker credentials are not in
// it; they are loaded through serviceWorker when a handler needs branch access.
import { readFileSync } from "node:fs";
import { calculate } from "./calculator.mjs";
import { serviceHost } from "./host.mjs";

const config = JSON.parse(readFileSync(process.env.SERVICE_CONFIG, "utf8"));

const server = serviceHost({
  identity: config.identity,
  principalId: config.principal_id,
  contract: config.contract,
  path: config.path,
  handler: (input, { signal, deadline }) => calculate(config.argv, input, { signal, deadline }),
});

server.listen(config.port, "127.0.0.1");
