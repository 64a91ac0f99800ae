/*
 * Builds the POST that carries an OCSP request, and reads the HTTP answer as bytes arrive, taking
 * the body by Content-Length or, without one, up to the peer's close. Callers pass everything
 * received so far at each call, so each call parses again from the start. Length limits on header
 * and body end a reading before it grows past them.
 */
#include "netpack/ocsp_http.h"

#include "helpers/general.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t longestHeader = 8192;
// As much as the TLS library itself takes of an OCSP answer.
constexpr std::size_t longestBody = 100 * 1024;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of a header field, searched without regard to case; empty when there is none.
std::string headerValue(const std::string& header, const std::string& field)
{
    const std::string text = lowered(header);
    // The leading CRLF keeps the status line out of the search and makes the field match only at
    // the start of a line; lowering keeps lengths, so the offset found applies to the original
    // header.
    const std::string wanted = "\r\n" + lowered(field) + ":";
    const std::size_t at = text.find(wanted);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = header.find_first_not_of(' ', at + wanted.size());
    const std::size_t end = header.find("\r\n", at + wanted.size());
    // A value of only spaces also gives empty, since start then lands on the CRLF at end.
    return start == std::string::npos || start >= end ? std::string() : header.substr(start, end - start);
}

THttpReading fail(std::string& problem, const std::string& why)
{
    problem = why;
    return THttpReading::Failed;
}

} // namespace

std::string OcspHttpRequest(const std::string& host, int port, const std::string& path,
                            const std::string& der)
{
    return "POST " + path + " HTTP/1.0\r\nHost: " + HostPortText(host, std::to_string(port)) +
           "\r\nContent-Type: application/ocsp-request\r\nContent-Length: " + std::to_string(der.size()) +
           "\r\n\r\n" + der;
}

THttpReading ReadHttpResponse(const std::string& received, bool ended, std::string& body,
                              std::string& problem)
{
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        if (received.size() > longestHeader) {
            return fail(problem, "Response Header Too Long");
        }
        return ended ? fail(problem, "Response Cut Short") : THttpReading::Incomplete;
    }
    // Keeps the CRLF that ends the last field, so headerValue finds an end for it too.
    const std::string header = received.substr(0, headerEnd + 2);
    const std::string statusLine = header.substr(0, header.find("\r\n"));
    // Twelve characters are the least that hold "HTTP/1.x ", a space and a three-digit code, which
    // the next check reads at offset 9.
    if (statusLine.rfind("HTTP/1.", 0) != 0 || statusLine.size() < 12) {
        return fail(problem, "Not an HTTP Response");
    }
    if (statusLine.compare(9, 3, "200") != 0) {
        return fail(problem, "HTTP Status " + statusLine.substr(9));
    }
    const std::string length = headerValue(header, "Content-Length");
    const std::size_t bodyStart = headerEnd + 4;
    const std::size_t held = received.size() - bodyStart;
    if (length.empty()) {
        if (held > longestBody) {
            return fail(problem, "Response Too Long");
        }
        if (!ended) {
            return THttpReading::Incomplete;
        }
        body = received.substr(bodyStart);
        return THttpReading::Done;
    }
    // Nine digits at most, so stoul cannot overflow; signs, spaces and any other text are refused.
    if (length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos) {
        return fail(problem, "Response Length Not Readable: " + length);
    }
    const std::size_t expected = std::stoul(length);
    if (expected > longestBody) {
        return fail(problem, "Response Too Long");
    }
    // While the peer is still connected a short body just waits; after the close it fails.
    if (held < expected) {
        return ended ? fail(problem, "Response Cut Short") : THttpReading::Incomplete;
    }
    body = received.substr(bodyStart, expected);
    return THttpReading::Done;
}
