#pragma once

#include "platform/exception.h"

#include <string>

// Raised by the serial port when it cannot open, configure, read or write the device.
class EComPort : public Exception
{
public:
    explicit EComPort(std::string message) : Exception("EComPort", std::move(message)) {}
};
