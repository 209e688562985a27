#pragma once

class Session;

// The demo's export product 1002 (order 1002, item 10021) in lots of 300 kg without samples, its
// pieces held to a large raw-material entry of the order, its item never complete.
void prepareExportLots(Session& session);
