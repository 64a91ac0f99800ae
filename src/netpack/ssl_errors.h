#pragma once

#include "platform/exception.h"

#include <string>

// A TLS set-up that failed: a context, a certificate or a key the library would not take.
class ESslException : public Exception
{
public:
    explicit ESslException(const std::string& message);
};

// The reason of the library's latest error, and the error queue emptied; "Unknown SSL Error" when none.
std::string SslErrorText();
