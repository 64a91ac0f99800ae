#pragma once

#include <string>

// The HTTP framing of an OCSP question and its answer.

// The HTTP/1.0 POST that carries a DER OCSP request to path on host and port.
std::string OcspHttpRequest(const std::string& host, int port, const std::string& path,
                            const std::string& der);

enum class THttpReading
{
    Incomplete,
    Done,
    Failed
};

// Reads the bytes received so far of an HTTP response; ended tells that the peer has closed. Done gives
// the body of a "200" answer, Failed says why there is none. A header or a body beyond a few dozen
// kilobytes fails, so a responder cannot fill the memory.
THttpReading ReadHttpResponse(const std::string& received, bool ended, std::string& body,
                              std::string& problem);
