/*
 * Builds TLS exceptions, and turns the library's latest queued error into its reason text,
 * emptying the queue afterwards.
 */
#include "netpack/ssl_errors.h"

#include <openssl/err.h>

ESslException::ESslException(const std::string& message) : Exception("ESslException", message)
{
}

std::string SslErrorText()
{
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? std::string(reason) : std::string("Unknown SSL Error");
}
