#pragma once

#include "peripheral_parameters.h"

#include <QSerialPort>
#include <QString>
#include <optional>

// The serial settings of the scale and the barcode reader, the device a port name stands for, the
// port settings file and the check that a port is free.

// --- From the parameter record to port settings ---------------------------------------------------
//
// Each mapping gives nothing for a value outside its table: the port keeps the setting it had.

std::optional<qint32> scaleBaudRate(int bitsPerSecond);  // 110 ... 256000
std::optional<qint32> readerBaudRate(int bitsPerSecond); // 2400 ... 38400
std::optional<QSerialPort::DataBits> serialDataBits(int bits);
QSerialPort::StopBits serialStopBits(double bits); // exactly 1 or 1.5; anything else is two
std::optional<QSerialPort::Parity> serialParity(TParidadePeriferico parity);
std::optional<QSerialPort::FlowControl> serialFlowControl(TControleFluxo flow);

// Baud rate, data bits, stop bits, parity and flow control of the scale's port (BitsSegundos ...
// ControleFluxo) or of the reader's (BitsSegundosLeitor ... ControleFluxoLeitor). The port name is
// left to the caller.
void applyScaleSerialSettings(QSerialPort& port, const TParametrizacaoPeriferico& p);
void applyReaderSerialSettings(QSerialPort& port, const TParametrizacaoPeriferico& p);

// --- Port names -----------------------------------------------------------------------------------

// The device of a port name as the database keeps it: "COM1".."COM20" (any case) are the machine's
// first twenty serial ports, /dev/ttyS0../dev/ttyS19; a path is used as it is; anything else comes
// back unchanged.
QString serialDevicePath(const QString& portName);

// True when the port's device exists and this process can open it for reading and writing now, on
// its own: a device that another program or another port object holds open counts as missing.
bool PortaSerialExiste(const QString& portName);

// --- The port settings file -----------------------------------------------------------------------

// The module's temporary folder, with its trailing '/', created with its parents when missing.
QString PastaTemporariaModulo();

// Stores the port's name, baud rate, data bits, stop bits, parity and flow control in the INI file
// `fileName` of `folder` (an empty folder: PastaTemporariaModulo()). A failure to write is ignored:
// the file only remembers the last settings for a station without parameters.
void SalvaConfiguracaoPorta(const QSerialPort& port, const QString& folder, const QString& fileName);

// Sets the port from such a file. Returns false, leaving the port as it was, when the file is not
// there or holds no port settings; a value it cannot read leaves that setting as it was.
bool CarregaConfiguracaoPorta(QSerialPort& port, const QString& folder, const QString& fileName);
