#include "engine/startup_report.h"

std::string SerialPortsEntry(const TSerialPorts& ports)
{
    std::string text;
    for (const TSerialPort& port : ports) {
        if (!text.empty()) {
            text += "\r\n";
        }
        text += port.PortName;
        if (!port.Active) {
            text += " REMOVED -";
        }
        text += " " + port.Description;
        if (!port.DeviceName.empty()) {
            text += ", " + port.DeviceName;
        }
        if (!port.Location.empty()) {
            text += ", " + port.Location;
        }
    }
    return text;
}
