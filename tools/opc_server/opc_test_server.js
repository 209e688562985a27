// A PLC-like tag server for the tests of the station's OPC client library (libWTClient.so).
// Usage: node opc_test_server.js [--port N] [--extra-tags N] [--max-sessions N] [--asuan-line]
// Listens on 127.0.0.1 (port 0: a free one), anonymous and unsecured, and prints
// "READY <port>" on standard output once clients may connect. Its tags are in namespace 1.
// --asuan-line adds the demo plant's line 3 PLC: Linha3.LeituraPronta (the identifier),
// Linha3.ErpDisponivel (the station's handshake) and Linha3.Leitura[0..31] (one character code
// each), all Int32 0 and writable.
"use strict";
const { Variant, DataType, StatusCodes, AccessLevelFlag } = require("node-opcua");
const { option, plcServer, runMain, stopOnSignals } = require("./tag_server_support");

// Every tag carries this source time, so a test can check the FILETIME it reads.
const sourceTime = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));

const lineTags = [
  { id: "s=Linha1.CB1_Balanza[0]", type: DataType.Int32, value: 1234 },
  { id: "s=Linha1.CB1_Balanza[1]", type: DataType.Int32, value: -5 },
  { id: "s=Linha1.Ident", type: DataType.Boolean, value: true },
  { id: "s=Linha1.Pecas", type: DataType.Int16, value: -12 },
  { id: "s=Linha1.Contador", type: DataType.UInt32, value: 4000000000 },
  { id: "s=Linha1.Peso", type: DataType.Double, value: 20.8 },
  { id: "s=Linha1.Temperatura", type: DataType.Float, value: 1.5 },
  { id: "s=Linha1.Produto", type: DataType.String, value: "Pernil suíno" },
  { id: "s=Linha1.Etiqueta", type: DataType.String, value: "Lote 漢" },
  { id: "i=1001", type: DataType.Int32, value: 77 },
  { id: "s=Linha1.Balança", type: DataType.Double, value: 3.25 },
  { id: "s=Linha1.SomenteLeitura", type: DataType.Int32, value: 5, readOnly: true },
  { id: "s=Linha1.Sensor", type: DataType.Double, value: 0, status: StatusCodes.BadSensorFailure },
];

async function main() {
  const extraTags = Number(option("--extra-tags", 0));
  const server = await plcServer("127.0.0.1", Number(option("--port", 0)), Number(option("--max-sessions", 20)));

  const addressSpace = server.engine.addressSpace;
  const namespace = addressSpace.getOwnNamespace();
  const line = namespace.addObject({ organizedBy: addressSpace.rootFolder.objects, browseName: "Linha1" });
  const addTag = (parent, tag) => {
    const access = tag.readOnly ? AccessLevelFlag.CurrentRead : AccessLevelFlag.CurrentRead | AccessLevelFlag.CurrentWrite;
    const variable = namespace.addVariable({
      componentOf: parent,
      nodeId: tag.id,
      browseName: tag.id.replace(/^[si]=/, "Tag"),
      dataType: tag.type,
      accessLevel: access,
      userAccessLevel: access,
    });
    variable.setValueFromSource(new Variant({ dataType: tag.type, value: tag.value }), tag.status || StatusCodes.Good,
      sourceTime);
  };
  lineTags.forEach((tag) => addTag(line, tag));
  if (process.argv.includes("--asuan-line")) {
    const plc = namespace.addObject({ organizedBy: addressSpace.rootFolder.objects, browseName: "Linha3" });
    const names = ["Linha3.LeituraPronta", "Linha3.ErpDisponivel"];
    for (let i = 0; i < 32; ++i)
      names.push(`Linha3.Leitura[${i}]`);
    names.forEach((name) => addTag(plc, { id: `s=${name}`, type: DataType.Int32, value: 0 }));
  }
  if (extraTags > 0) {
    const extras = namespace.addObject({ organizedBy: addressSpace.rootFolder.objects, browseName: "Extras" });
    for (let i = 0; i < extraTags; ++i)
      addTag(extras, { id: `s=Extras.Tag[${i}]`, type: DataType.Int32, value: i });
  }

  await server.start();
  process.stdout.write(`READY ${server.endpoints[0].port}\n`);
  stopOnSignals(server);
}

runMain("opc_test_server", main);
