#include "engine/http_response.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

TEST(HttpResponseLength, BodyLengthPlusHeaderBlock)
{
    // CR LF CR LF starts at position 120 (1-based): 119 characters of header lines before it.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nX-Fill: " + std::string(73, 'f');
    ASSERT_EQ(head.size(), 119u);
    std::string response;
    ASSERT_EQ(AddHttpHeaderText(response, head + "\r\n\r\n"), 119u);
    EXPECT_EQ(HttpResponseLength(response, 119), 623);
}

TEST(HttpResponseLength, ReadsWhatFollowsTheKeyAsSpecified)
{
    const struct
    {
        const char* lengthLine;
        std::int32_t bodyLength; // -1: no length
    } cases[] = {
        {"Content-Length: 500", 500},
        {"Content-Length:500", 0}, // the first digit stands where the blank is skipped; "00" reads 0
        {"Content-Length:  42", 42},
        {"Content-Length: 12abc", 12},
        {"Content-Length: 1234567890", 123456789}, // nine characters at most
        {"Content-Length: none", 0},
        {"content-length: 77", -1},
        {"Server: x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthLine);
        std::string response;
        const std::size_t headerEnd =
            AddHttpHeaderText(response, std::string("HTTP/1.1 200 OK\r\n") + c.lengthLine + "\r\n\r\n");
        const std::int32_t expected =
            c.bodyLength < 0 ? 0 : c.bodyLength + static_cast<std::int32_t>(headerEnd) + 4;
        EXPECT_EQ(HttpResponseLength(response, headerEnd), expected);
    }
}

TEST(HttpHeaderText, OnlyTheNewTextIsSearchedAndTheBlockIsKeptToItsBound)
{
    std::string response;
    EXPECT_EQ(AddHttpHeaderText(response, "HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_EQ(AddHttpHeaderText(response, "Server: x\r"), std::string::npos);
    // The empty line may straddle two received lines.
    EXPECT_EQ(AddHttpHeaderText(response, "\n\r\nbody"), 26u);
    EXPECT_EQ(response, "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody");

    std::string endless = "HTTP/1.1 200 OK\r\n";
    const std::string filler = "X-Filler: " + std::string(88, 'z') + "\r\n";
    while (endless.size() < HttpHeaderMax) {
        EXPECT_EQ(AddHttpHeaderText(endless, filler), std::string::npos);
    }
    EXPECT_EQ(endless.size(), HttpHeaderMax) << "the line that crosses the bound is cut at it";
    EXPECT_EQ(AddHttpHeaderText(endless, "\r\n\r\n"), std::string::npos) << "an end beyond the bound";
    EXPECT_EQ(endless.size(), HttpHeaderMax);
}

TEST(HttpResultText, StatusAndReasonOfTheStatusLine)
{
    const struct
    {
        std::string response;
        std::optional<std::string> result; // nothing: the column keeps its text
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", "200 OK"},
        {"HTTP/1.1 404 Not Found\r\n", "404 Not Found"},
        {"HTTP/1.1 200 OK", ""},                     // no CR LF after the blank
        {" 200 OK\r\n", std::nullopt},               // a blank at the first position does not count
        {"HTTP/1.1\r\n\r\n", std::nullopt},          // no blank at all
        {"A " + std::string(120, 'x') + "\r\n", ""}, // the line end lies beyond 99 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        EXPECT_EQ(HttpResultText(c.response), c.result);
    }
}

} // namespace
