/*
 * Builds the text of one HTTP/1.1 request: the request line and four fixed headers, plus
 * Content-Length and the body for POST, with every line ended by CR LF.
 */
#include "engine/lines/http_request.h"

#include "netpack/url_encoding.h"

namespace {

constexpr const char* kCrLf = "\r\n";

} // namespace

std::string BuildHttpRequest(THttpMethod method, const std::string& url, const std::string& params,
                             const std::string& userAgent, const std::string& host)
{
    // No parameters give an empty body without calling the encoder.
    const std::string body = params.empty() ? std::string() : UrlEncodeUtf8(params);
    std::string request;
    request.reserve(160 + url.size() + userAgent.size() + host.size() + body.size());
    // Appended piece by piece: no temporary texts for a request built on every send.
    switch (method) {
    case THttpMethod::Get:
        request += "GET ";
        request += url;
        break;
    case THttpMethod::Post:
        request += "POST ";
        request += url;
        break;
    case THttpMethod::Put:
        request += "PUT ";
        request += url;
        // PUT carries the encoded parameters as the query; with none, the URL still ends in '?'.
        request += '?';
        request += body;
        break;
    }
    request += " HTTP/1.1";
    request += kCrLf;
    request += "Accept: image/gif, image/jpeg, */*";
    request += kCrLf;
    request += "Connection: Keep-Alive";
    request += kCrLf;
    request += "User-Agent: ";
    request += userAgent;
    request += kCrLf;
    request += "Host: ";
    request += host;
    request += kCrLf;
    if (method == THttpMethod::Post) {
        request += "Content-Length: ";
        // The length counts the encoded bytes, not the parameters as given.
        request += std::to_string(body.size());
        request += kCrLf;
    }
    // This empty line ends the header block.
    request += kCrLf;
    if (method == THttpMethod::Post) {
        request += body;
    }
    return request;
}
