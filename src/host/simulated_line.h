#pragma once

#include <QString>

// The production line `station simulate` plays, as its row in velda_pcp.linha_producao says.
struct SimulatedLine {
    QString databasePath;
    int id = 0;
    int company = 0;           // codigo_empresa
    QString description;       // descricao, or "linha N"
    QString supplier;          // fornecedor_esteira_automat, empty for none
    QString host;              // host_automatizacao, 127.0.0.1 when empty
    int port = 0;              // port_automatizacao, 0 when none
    int weighingTimeoutMs = 0; // timeout_pesagem
};

// What every simulated line takes from the command line: how many boxes, the user's pause between
// them, and a file of readings to send instead of the day's pre-labels.
struct FeedOptions {
    int count = -1; // all
    int intervalMs = 0;
    QString file;
    // --drop-every S --down-for S: between boxes, every S seconds the line drops its link with the
    // station and restores it S seconds later (0: never).
    int dropEveryMs = 0;
    int downForMs = 0;
};

// How many of the `available` boxes to send: all, or the first --count. Says on standard error when
// there are fewer than --count, and why nothing goes out when there is none (0); `fileHolds` names
// what a line of the --file holds ("leituras", "mensagens").
qsizetype boxesToSend(qsizetype available, const FeedOptions& feed, int line, const QString& fileHolds);
