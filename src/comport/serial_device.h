#pragma once

#include <string>

// Thin POSIX layer under TComPort. Calls that can fail raise EComPort with the device path and the
// system's error text.

struct TLineSettings
{
    int Baud = 9600;
    bool XonXoffFlow = false;
};

enum class TModemLine
{
    Dtr,
    Rts,
    Dsr,
};

// Opens the device for reading and writing without blocking and without making it the controlling
// terminal; the descriptor is not passed on to started programs.
int OpenSerialDevice(const std::string& path);
// Drops unread input. The output is the caller's to empty first (DiscardDriverOutput), so that closing
// never waits for a stalled line to drain.
void CloseSerialDevice(int fd);

// Raw mode (no input or output processing, no echo, no signals), 8 data bits, no parity, one stop bit,
// the speed (any rate the driver accepts) and XON/XOFF. Never CRTSCTS: it would hold every byte sent
// until CTS is high, which a three-wire cable or a device that does not drive CTS never gives.
void ApplyLineSettings(int fd, const std::string& path, const TLineSettings& settings);

// A device without modem lines (a pseudo-terminal) ignores the outputs and reports every input off.
void SetModemLine(int fd, const std::string& path, TModemLine line, bool on);
bool ModemLineOn(int fd, TModemLine line);

// Bytes the driver still holds for sending; 0 when the device cannot tell.
int DriverOutQueue(int fd);
// Drops the bytes the driver holds for sending.
void DiscardDriverOutput(int fd);
