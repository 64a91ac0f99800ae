#pragma once

#include <string>

enum class THttpMethod
{
    Get,
    Post,
    Put
};

// One HTTP/1.1 request exactly as sent: fixed header order, no Content-Type. The parameters (8-bit text)
// are URL-encoded as UTF-8 and become the POST body or the PUT query; a GET ignores them.
std::string BuildHttpRequest(THttpMethod method, const std::string& url, const std::string& params,
                             const std::string& userAgent, const std::string& host);
