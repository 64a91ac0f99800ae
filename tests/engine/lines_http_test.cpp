/*
 * Covers HTTP line building. UrlEncodeUtf8 percent-encodes parameter text, and BuildHttpRequest
 * frames a GET, POST or PUT with a fixed header block. BuildLine on an HTTP channel expands the
 * client's template and encodes it, picks the URL from the session's line count, and frames the
 * request. It then records and logs the request unless logging is suspended, and sets the
 * disconnect trigger from the tick clock that LinesTest fixes.
 */
#include "engine/lines/http_request.h"
#include "engine/lines/line_builder.h"
#include "lines_fake_host.h"
#include "netpack/url_encoding.h"

using lines::BuildLine;

namespace {

const std::string kHeaders = "Accept: image/gif, image/jpeg, */*\r\n"
                             "Connection: Keep-Alive\r\n"
                             "User-Agent: Pylfex5 Test\r\n"
                             "Host: 127.0.0.1\r\n";

} // namespace

// Even -, _, . and ~ are encoded, in uppercase hex. Bytes above 0x7F are taken as single-byte
// characters, so 0x80 is the euro sign, and are written as their UTF-8 bytes.
TEST(UrlEncodingTest, EncodesEveryByteButAsciiLettersAndDigitsAsUtf8)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a=1 b", "a%3D1%20b"},
        {"x&y-z_.~/?%", "x%26y%2Dz%5F%2E%7E%2F%3F%25"},
        {"\xE9", "%C3%A9"},    // e acute
        {"\x80", "%E2%82%AC"}, // euro sign
        {"\r\n\x1e", "%0D%0A%1E"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(UrlEncodeUtf8(text), expected);
    }
}

// GET drops the parameters. POST sends them encoded as the body with their encoded length,
// including Content-Length 0 when empty. PUT appends '?' and the parameters to the URL even when
// it already has a query or the parameters are empty. An empty user agent still leaves its header.
TEST(HttpRequestTest, FramesEachMethodExactly)
{
    struct TRequestCase
    {
        THttpMethod method;
        std::string params;
        std::string expected;
    };
    const std::vector<TRequestCase> cases = {
        {THttpMethod::Get, "", "GET /a?q=1 HTTP/1.1\r\n" + kHeaders + "\r\n"},
        {THttpMethod::Get, "ignored", "GET /a?q=1 HTTP/1.1\r\n" + kHeaders + "\r\n"},
        {THttpMethod::Post, "a=1 b",
         "POST /a?q=1 HTTP/1.1\r\n" + kHeaders + "Content-Length: 9\r\n\r\na%3D1%20b"},
        {THttpMethod::Post, "", "POST /a?q=1 HTTP/1.1\r\n" + kHeaders + "Content-Length: 0\r\n\r\n"},
        {THttpMethod::Put, "a=1 b", "PUT /a?q=1?a%3D1%20b HTTP/1.1\r\n" + kHeaders + "\r\n"},
        {THttpMethod::Put, "", "PUT /a?q=1? HTTP/1.1\r\n" + kHeaders + "\r\n"},
    };
    for (const TRequestCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(BuildHttpRequest(c.method, "/a?q=1", c.params, "Pylfex5 Test", "127.0.0.1"), c.expected);
    }
    EXPECT_EQ(BuildHttpRequest(THttpMethod::Get, "/", "", "", "h"),
              "GET / HTTP/1.1\r\nAccept: image/gif, image/jpeg, */*\r\nConnection: Keep-Alive\r\n"
              "User-Agent: \r\nHost: h\r\n\r\n");
}

class LinesHttpTest : public LinesTest
{
protected:
    // The template is set directly, so the static pass is skipped, and the URL count is kept equal
    // to the list's size.
    void UseUrls(std::int32_t format, std::vector<std::string> urls, const std::string& lineTemplate)
    {
        host.Chan().DataFormat = format;
        host.Chan().HttpMode = true;
        host.Chan().HttpUrlCount = std::int32_t(urls.size());
        host.Chan().HttpUrls = std::move(urls);
        host.Cli().LineTemplate = lineTemplate;
    }
};

// The disconnect trigger is the fixed tick plus 10000. The log entry holds the whole request under
// channel 0. The second line shows expansion before encoding: n=1234567 becomes n%3D1234567, 11
// bytes. Because LogSuspended is set, that line adds no log entry.
TEST_F(LinesHttpTest, PostExpandsEncodesLogsAndArmsTheDisconnect)
{
    UseUrls(dfHttpPost, {"/upload.html"}, "a=1 b");
    BuildLine(host, 1, 1);
    const std::string expected =
        "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: 9\r\n\r\na%3D1%20b";
    EXPECT_EQ(host.Cli().LastLine, expected);
    EXPECT_EQ(host.Cli().HttpDiscTrg, kTick + 10000);
    ASSERT_EQ(host.logged.size(), 1u);
    EXPECT_EQ(host.logged[0].channel, 0);
    EXPECT_EQ(host.logged[0].kind, 2);
    EXPECT_EQ(host.logged[0].message, expected);

    host.Cli().LogSuspended = true;
    host.Cli().LineTemplate = "n=\\#0";
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine,
              "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: 11\r\n\r\nn%3D1234567");
    EXPECT_EQ(host.logged.size(), 1u);
}

// The URL is chosen from SessLines against the URL count: 0 gives /one, 1 gives /two and 2 gives
// /one again. Resetting to 0 starts again at /one.
TEST_F(LinesHttpTest, UrlsRotateThroughTheSession)
{
    UseUrls(dfHttpGet, {"/one", "/two"}, "");
    std::vector<std::string> requestLines;
    const auto sendOne = [&] {
        BuildLine(host, 1, 1);
        requestLines.push_back(host.Cli().LastLine.substr(0, host.Cli().LastLine.find("\r\n")));
        ++host.Cli().SessLines; // the timer counts each sent line
    };
    sendOne();
    sendOne();
    sendOne();
    host.Cli().SessLines = 0; // a new session
    sendOne();
    EXPECT_EQ(requestLines, (std::vector<std::string>{"GET /one HTTP/1.1", "GET /two HTTP/1.1",
                                                      "GET /one HTTP/1.1", "GET /one HTTP/1.1"}));
    // Still 1 after the last send, because only the test moves SessLines.
    EXPECT_EQ(host.Cli().SessLines, 1);
}

// Traced: \#3 on serial 5 gives v=005, which is encoded to v%3D005 and appended after '?'. The
// shown row ends with the headers, without their last CRLF or the blank line.
TEST_F(LinesHttpTest, PutCarriesTheParametersInTheQueryAndTheRowShowsTheRequest)
{
    UseUrls(dfHttpPut, {"/put"}, "v=\\#3");
    host.Chan().NextSerialNr = 5;
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "PUT /put?v%3D005 HTTP/1.1\r\n" + kHeaders + "\r\n");
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].lastLine,
              "PUT /put?v%3D005 HTTP/1.1\r\n" + kHeaders.substr(0, kHeaders.size() - 2));
}
