// Independent worker authentication: the service signs in as its own dedicated account and
// checks that the account is still the principal it was configured for. The configuration
// is a private file of mode 0600 or a secret-store value, never part of a source release.
import {
  createInternalAPIFetch,
  createVelmora,
  createWorkerSession,
  nativeIdentity,
} from "@velmora-run/space";

const TIMEOUT_MS = 120000;
const INTERNAL_ORIGIN = "http://127.0.0.1:8488";

export function serviceWorker(config) {
  return createWorkerSession({
    concurrency: 4,
    maxQueued: 8,
    timeoutMs: TIMEOUT_MS,
    async authenticate() {
      const client = createVelmora({
        endpoint: config.endpoint,
        coreOrigin: config.endpoint,
        target: config.target,
        expectedIdentity: config.identity,
        timeoutMs: TIMEOUT_MS,
        fetch: createInternalAPIFetch({ publicOrigin: config.endpoint, internalOrigin: INTERNAL_ORIGIN }),
        native: nativeIdentity({ application: config.application, entry: "prepare" }),
      });
      try {
        const session = await client.auth.signIn({ email: config.email, password: config.password });
        if (session.account.principal_id !== config.principal_id) {
          const changed = new Error("worker_identity_changed");
          changed.code = "worker_identity_changed";
          throw changed;
        }
        return { client, expiresAt: session.expiresAt };
      } catch (error) {
        await client.dispose();
        throw error;
      }
    },
  });
}
