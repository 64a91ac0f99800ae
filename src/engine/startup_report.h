#pragma once

#include "helpers/serial_ports.h"

#include <string>

// One line per port: its name, " REMOVED -" when it is not present, its description, then its device
// and location when known; lines separated by CR LF.
std::string SerialPortsEntry(const TSerialPorts& ports);
