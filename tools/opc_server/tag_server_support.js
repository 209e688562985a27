// What the tag server of the library's tests and the Asuan PLC simulator share: a free port, an
// anonymous unsecured OPC UA server, and the namespace a text node id names.
"use strict";
const net = require("net");
const { OPCUAServer, MessageSecurityMode, SecurityPolicy } = require("node-opcua");

// The value of "--name value" on the command line, or the fallback.
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// A free port of `host` when none is asked for.
function freePort(host) {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, host, () => {
      const port = probe.address().port;
      probe.close(() => resolve(port));
    });
  });
}

// An initialized server on host:port (port 0: a free one), anonymous and without security, as a
// line's PLC offers its tags; `start()` it once its tags are in place.
async function plcServer(host, port, maxSessions) {
  const server = new OPCUAServer({
    port: port || (await freePort(host)),
    hostname: host,
    serverCapabilities: { maxSessions },
    securityModes: [MessageSecurityMode.None],
    securityPolicies: [SecurityPolicy.None],
    allowAnonymous: true,
  });
  await server.initialize();
  return server;
}

// The namespace of a node id in text form ("ns=2;s=Linha1.Ident": 2, none: 0), registering
// namespaces of the server's own until it exists.
function namespaceOf(addressSpace, nodeId) {
  const match = /^ns=(\d+);/.exec(nodeId);
  const index = match ? Number(match[1]) : 0;
  if (index === 0)
    throw new Error(`${nodeId}: the tags of a line belong in a namespace of the PLC's own (ns=1 or more)`);
  while (addressSpace.getNamespaceArray().length <= index)
    addressSpace.registerNamespace(`urn:plc:${addressSpace.getNamespaceArray().length}`);
  return addressSpace.getNamespace(index);
}

// Runs `main`, and ends the process with the error's text on standard error when it fails.
function runMain(name, main) {
  main().catch((error) => {
    process.stderr.write(`${name}: ${error.stack || error}\n`);
    process.exit(1);
  });
}

// Shuts the server down on SIGTERM and SIGINT; returns the function that does it, for other
// reasons to stop.
function stopOnSignals(server) {
  const stop = async () => {
    await server.shutdown(0);
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  return stop;
}

module.exports = { option, freePort, plcServer, namespaceOf, runMain, stopOnSignals };
