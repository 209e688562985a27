// The PLC of an Asuan line, for `station simulate`, the tests and by hand: it serves the line's 34
// tags and presents boxes to the station with the line's handshake.
//
// Usage: node asuan_plc.js --identifier <node id> --read <node id> --write <node id>
//                          [--host H] [--port N] [--raised <reading>]
// The tags (Int32, 0, writable) are the identifier, the station's ERP-available tag (--write) and
// the 32 read tags --read + "[0]" to "[31]"; node ids in text form with a string identifier, in a
// namespace of the server's own ("ns=1;s=Linha3.Leitura"). Listens on H (127.0.0.1) port N (0: a
// free one), anonymous and unsecured.
//
// Commands, one per line on standard input:
//   BOX <reading>  presents a box once the station has seen the identifier at 0: each read tag
//                  takes the code of one character of the reading (0 past its end), then the
//                  identifier goes to 1. It goes back to 0 once the station has written "0" (it
//                  handles the box) and then "1" (it is free again). Boxes wait their turn.
//   LOWER          the identifier goes to 0 now, whatever the handshake.
// --raised starts with the reading presented and the identifier already at 1, as a PLC that
// raised it before the station was there; nothing lowers it but LOWER.
// Standard input closing ends the process, as SIGTERM does.
//
// Events, one per line on standard output (other lines may come from the server's own logging):
//   READY <port>        the tags are served
//   POLLED <value>      the station read the identifier holding <value>: once per value it holds,
//                       from the station's first write on
//   RAISED <reading>    the identifier went to 1 for this box
//   WRITE <value> <µs>  the station wrote <value> to the ERP-available tag; µs since the
//                       identifier's last rise (-1 when it is down)
//   LOWERED             the identifier went back to 0
"use strict";
const readline = require("readline");
const { Variant, DataType, StatusCodes } = require("node-opcua");
const { option, plcServer, namespaceOf, runMain, stopOnSignals } = require("./tag_server_support");

const kReadTags = 32;

function say(line) {
  process.stdout.write(`${line}\n`);
}

function requiredOption(name) {
  const value = option(name, "");
  if (!value)
    throw new Error(`${name} <node id> is required`);
  if (!/^ns=\d+;s=./.test(value))
    throw new Error(`${name} ${value}: expected a node id such as ns=1;s=Linha3.Leitura`);
  return value;
}

// The line's PLC: what its tags hold and where the handshake of the box on show stands.
class Plc {
  constructor() {
    this.identifier = 0;
    this.written = 0;
    this.codes = new Array(kReadTags).fill(0);
    this.queue = [];
    this.phase = "idle"; // "idle", "raised" (waiting for "0"), "handling" (waiting for "1"), "stuck"
    // Whether the station has polled the identifier at 0 since it went down. Reads before the
    // station's first write do not count: a client reads every tag once as it registers it.
    this.polledLow = false;
    this.stationWrites = false;
    this.lastPolled = null;
    this.risenAt = 0n;
    this.serving = false;
  }

  present(reading) {
    this.codes = Array.from({ length: kReadTags }, (_, i) => (i < reading.length ? reading.charCodeAt(i) : 0));
  }

  raise(reading) {
    this.present(reading);
    this.identifier = 1;
    this.polledLow = false;
    this.risenAt = process.hrtime.bigint();
    say(`RAISED ${reading}`);
  }

  lower() {
    this.identifier = 0;
    this.phase = "idle";
    say("LOWERED");
    this.next();
  }

  // The next box goes up once the station has seen the identifier down: a rise it never saw
  // would not be a rise to it.
  next() {
    if (this.phase !== "idle" || this.identifier !== 0 || !this.polledLow || this.queue.length === 0)
      return;
    this.phase = "raised";
    this.raise(this.queue.shift());
  }

  command(line) {
    const text = line.replace(/\r$/, "");
    if (text.startsWith("BOX ")) {
      const reading = text.slice(4);
      if (reading.length > kReadTags) {
        process.stderr.write(`asuan_plc: ${reading}: more than ${kReadTags} characters\n`);
        return;
      }
      this.queue.push(reading);
      this.next();
    } else if (text === "LOWER") {
      this.lower();
    } else if (text.trim() !== "") {
      process.stderr.write(`asuan_plc: unknown command: ${text}\n`);
    }
  }

  // A read of the identifier by a client; the server's own reads (when the tag is made) do not count.
  identifierRead() {
    if (!this.serving)
      return this.identifier;
    if (this.stationWrites && this.lastPolled !== this.identifier) {
      this.lastPolled = this.identifier;
      say(`POLLED ${this.identifier}`);
    }
    if (this.identifier === 0 && !this.polledLow && this.stationWrites) {
      this.polledLow = true;
      setImmediate(() => this.next());
    }
    return this.identifier;
  }

  stationWrote(value) {
    this.written = value;
    this.stationWrites = true;
    const sinceRise = this.identifier === 1 ? Number((process.hrtime.bigint() - this.risenAt) / 1000n) : -1;
    say(`WRITE ${value} ${sinceRise}`);
    if (this.phase === "raised" && value === 0)
      this.phase = "handling";
    else if (this.phase === "handling" && value === 1)
      this.lower();
  }
}

async function main() {
  const identifierId = requiredOption("--identifier");
  const readId = requiredOption("--read");
  const writeId = requiredOption("--write");
  const raised = option("--raised", null);
  const server = await plcServer(option("--host", "127.0.0.1"), Number(option("--port", 0)), 20);
  const addressSpace = server.engine.addressSpace;
  const plc = new Plc();

  const addTag = (nodeId, get, set) => {
    namespaceOf(addressSpace, nodeId).addVariable({
      organizedBy: addressSpace.rootFolder.objects,
      nodeId,
      browseName: nodeId.replace(/^ns=\d+;s=/, ""),
      dataType: DataType.Int32,
      minimumSamplingInterval: 1000, // no subscriptions: the station polls
      value: {
        get: () => new Variant({ dataType: DataType.Int32, value: get() }),
        set: (variant) => {
          const value = Number(variant.value);
          if (!Number.isInteger(value))
            return StatusCodes.BadTypeMismatch;
          set(value);
          return StatusCodes.Good;
        },
      },
    });
  };
  addTag(identifierId, () => plc.identifierRead(), (v) => {
    plc.identifier = v;
  });
  addTag(writeId, () => plc.written, (v) => plc.stationWrote(v));
  for (let i = 0; i < kReadTags; ++i)
    addTag(`${readId}[${i}]`, () => plc.codes[i], (v) => {
      plc.codes[i] = v;
    });
  if (raised !== null) {
    plc.phase = "stuck";
    plc.raise(raised);
  }

  await server.start();
  plc.serving = true;
  say(`READY ${server.endpoints[0].port}`);
  const input = readline.createInterface({ input: process.stdin });
  input.on("line", (line) => plc.command(line));
  input.on("close", stopOnSignals(server));
}

runMain("asuan_plc", main);
