/*
 * Tests ExpandEscapes, which replaces backslash escapes in a template for one channel and client
 * of the fake host. With its last argument false it runs the static pass used while a session
 * connects: fixed values are filled in, and per-line escapes are kept with their arguments. With
 * it true it runs the dynamic pass, which expands everything. That pass draws serial numbers from
 * the channel's shared counter and records each client's last serial. Cases pin down bad hex,
 * trailing backslashes, unknown escapes, invalid channel or client numbers, and counter
 * wrap-around.
 */
#include "engine/lines/escape_expander.h"
#include "lines_fake_host.h"

#include <limits>

using lines::ExpandEscapes;

namespace {

// Each case gives the counter before and after, so it also checks how many serial numbers the
// template draws.
struct TEscapeCase
{
    const char* lineTemplate;
    std::int32_t serial;
    std::string expected;
    std::int32_t nextSerial;
};

} // namespace

TEST_F(LinesTest, DynamicPassExpandsEveryEscape)
{
    // Rules shown here: \x takes exactly two hex digits in either case, and a zero byte, non-hex
    // digits or a short tail add nothing. Unknown escapes stay as written. For \#, the one digit
    // after it is the width, so \#12 on 1234567 gives its last digit 7 followed by a literal 2. A
    // non-digit after \# is dropped and the full number is used. A bare \# at the end draws
    // nothing.
    const std::vector<TEscapeCase> cases = {
        {"plain text, no escapes", 7, "plain text, no escapes", 7},
        {"a\\nb\\cc\\ld\\fe\\ef", 7,
         "a\r\nb\rc\nd\fe\x1b"
         "f",
         7},
        {"\\\\", 7, "\\", 7},
        {"\\x41\\x4a\\x4A", 7, "AJJ", 7},
        {"<\\x00>", 7, "<>", 7},
        {"<\\xg1>", 7, "<>", 7},
        {"ab\\x4", 7, "ab", 7},
        {"ab\\x", 7, "ab", 7},
        {"ab\\", 7, "ab", 7},
        {"\\p/\\m/\\?/\\S", 7, "TESTPC/Lab1/NET3/41", 7},
        {"\\q\\N\\s\\1", 7, "\\q\\N\\s\\1", 7},
        {"\\#6", 1234567, "234567", 1234568},
        {"\\#0", 1234567, "1234567", 1234568},
        {"\\#3", 5, "005", 6},
        {"\\#a|", 1234567, "1234567|", 1234568},
        {"\\#12", 1234567, "72", 1234568},
        {"\\#9", 1234567, "001234567", 1234568},
        {"x\\#", 1234567, "x", 1234567},
        {"\\#0,\\#0", 9, "9,10", 11},
        {"\\d", 7, "05-Jul-2024 09:03", 7},
        {"\\o", 7, "2024-07-05T09:03:07", 7},
        {"\\t", 7, "09:03:07", 7},
        {"\\h!", 7, "<14>Jul 05 09:03:07 TESTPC Pylfex:!", 7},
        {"!\\h", 7, "!Jul 05 09:03:07 TESTPC Pylfex:", 7},
    };
    for (const TEscapeCase& c : cases) {
        SCOPED_TRACE(c.lineTemplate);
        // The cases share one host, so the counter is set again before each one.
        host.Chan().NextSerialNr = c.serial;
        EXPECT_EQ(ExpandEscapes(host, 1, 1, c.lineTemplate, true), c.expected);
        EXPECT_EQ(host.Chan().NextSerialNr, c.nextSerial);
    }
}

// Nothing is drawn in the static pass, so the counter is still at its starting value after every
// case.
TEST_F(LinesTest, StaticPassLeavesDynamicEscapesWithTheirArguments)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\#6 \\h \\d \\o \\t \\#", "\\#6 \\h \\d \\o \\t \\#"},
        {"\\p \\m \\? \\S \\n", "TESTPC Lab1 NET3 41 \r\n"},
        {"\\\\t", "\\t"},
        {"\\x5Ct", "\\t"},
        {"\\q", "\\q"},
        {"end\\", "end"},
    };
    for (const auto& [lineTemplate, expected] : cases) {
        SCOPED_TRACE(lineTemplate);
        EXPECT_EQ(ExpandEscapes(host, 1, 1, lineTemplate, false), expected);
    }
    EXPECT_EQ(host.Chan().NextSerialNr, 1234567);
}

// A backslash that the static pass produces, whether from \\, \x5C or a channel name, begins an
// escape in the dynamic pass. Traced: \\t becomes \t and then 09:03:07, \x5C#0 becomes \#0 and
// then 1234567, and \m becomes N\p and then NTESTPC.
TEST_F(LinesTest, BackslashMadeByTheStaticPassStartsAnEscapeInTheDynamicPass)
{
    host.Chan().ChanName = "N\\p";
    const std::string lineTemplate = ExpandEscapes(host, 1, 1, "\\\\t \\x5C#0 \\m", false);
    EXPECT_EQ(lineTemplate, "\\t \\#0 N\\p");
    EXPECT_EQ(ExpandEscapes(host, 1, 1, lineTemplate, true), "09:03:07 1234567 NTESTPC");

    // A text-file line gets the dynamic pass only: the same characters give a backslash and a t.
    EXPECT_EQ(ExpandEscapes(host, 1, 1, "\\\\t", true), "\\t");
}

// \h adds its bracketed prefix only when it comes first in the text being expanded. After other
// text it gives the header without that prefix.
TEST_F(LinesTest, SyslogHeaderPrefixOnlyAtTheStartOfTheExpandedText)
{
    EXPECT_EQ(ExpandEscapes(host, 1, 1, ExpandEscapes(host, 1, 1, "\\hmsg", false), true),
              "<14>Jul 05 09:03:07 TESTPC Pylfex:msg");
    EXPECT_EQ(ExpandEscapes(host, 1, 1, "\\p\\h", true), "TESTPCJul 05 09:03:07 TESTPC Pylfex:");
}

TEST_F(LinesTest, LocalAddressEscapes)
{
    struct TAddressCase
    {
        std::string sessIp, sessPort, chanIp, chanPort, expectedLower, expectedUpper;
    };
    const std::vector<TAddressCase> cases = {
        {"127.0.0.1", "50123", "0.0.0.0", "514", "127.0.0.1:50123", "127.0.0.1"},
        {"::1", "50123", "0.0.0.0", "514", "[::1]:50123", "[::1]"},
        {"", "", "0.0.0.0", "514", "0.0.0.0:514", "0.0.0.0"},
        {"", "", "fe80::1%2", "514", "[fe80::1%2]:514", "[fe80::1%2]"},
        {"::ffff:127.0.0.1", "9", "", "", "::ffff:127.0.0.1:9", "::ffff:127.0.0.1"},
        {"", "", "", "", ":", ""}, // a serial channel has no local address
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.expectedLower);
        host.Cli().SessLocalIp = c.sessIp;
        host.Cli().SessLocalPort = c.sessPort;
        host.Chan().NetLocalIP = c.chanIp;
        host.Chan().NetLocalPort = c.chanPort;
        EXPECT_EQ(ExpandEscapes(host, 1, 1, "<\\i>", false), "<" + c.expectedLower + ">");
        EXPECT_EQ(ExpandEscapes(host, 1, 1, "<\\I>", true), "<" + c.expectedUpper + ">");
    }
}

// Each client's draws come from one channel counter, so client 3 gets 101 after client 2's 100.
// LastSerial is set only for the client that drew. With three clients, \? carries the client
// number.
TEST_F(LinesTest, ClientsShareTheSerialCounterAndKeepTheirOwnLastSerial)
{
    host.SetClientCount(3);
    host.Chan().NextSerialNr = 100;
    EXPECT_EQ(ExpandEscapes(host, 1, 2, "\\?:\\#0", true), "NET3-2:100");
    EXPECT_EQ(ExpandEscapes(host, 1, 3, "\\?:\\#0", true), "NET3-3:101");
    EXPECT_EQ(host.Cli(2).LastSerial, 100);
    EXPECT_EQ(host.Cli(3).LastSerial, 101);
    EXPECT_EQ(host.Cli(1).LastSerial, 0);
    EXPECT_EQ(host.Chan().NextSerialNr, 102);
}

// Traced: 2147483647 is used, the counter wraps to 1 and logs one message, then 1 is used and 2 is
// padded to 002, leaving the counter at 3.
TEST_F(LinesTest, SerialNumberWrapsToOneAfterTheLargestValueAndSaysSo)
{
    host.Chan().NextSerialNr = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(ExpandEscapes(host, 1, 1, "\\#0 \\#0 \\#3", true), "2147483647 1 002");
    EXPECT_EQ(host.Chan().NextSerialNr, 3);
    EXPECT_EQ(host.Cli().LastSerial, 2);
    ASSERT_EQ(host.logged.size(), 1u);
    EXPECT_EQ(host.logged[0].channel, 1);
    EXPECT_EQ(host.logged[0].kind, 2);
    EXPECT_EQ(host.logged[0].message, "Serial Number Limit Reached, Next Serial Number 1");
}

// \S is read when its pass runs. The static template keeps 41, taken before the count moved on,
// while a dynamic expansion afterwards reads 42.
TEST_F(LinesTest, SessionNumberBeforeAndAfterTheConnectionCountsIt)
{
    // The line template is made while the session connects; the count moves on afterwards.
    const std::string lineTemplate = ExpandEscapes(host, 1, 1, "s\\S", false);
    ++host.Chan().NextSessionNr;
    EXPECT_EQ(ExpandEscapes(host, 1, 1, lineTemplate, true), "s41");
    EXPECT_EQ(ExpandEscapes(host, 1, 1, "s\\S", true), "s42");
}

TEST_F(LinesTest, EmptyValuesAddNothingAndInvalidNumbersLeaveTheTemplate)
{
    host.Chan().ChanName.clear();
    host.pcName.clear();
    EXPECT_EQ(ExpandEscapes(host, 1, 1, "[\\m\\p]", true), "[]");

    // The host has only channel 1 and client 1. Any other number, including 0 and negative ones,
    // returns the template untouched and draws no serial.
    for (const auto& [channel, client] : {std::pair{0, 1}, {2, 1}, {-1, 1}, {1, 0}, {1, 2}}) {
        EXPECT_EQ(ExpandEscapes(host, channel, client, "\\#0\\p", true), "\\#0\\p");
    }
    EXPECT_EQ(host.Chan().NextSerialNr, 1234567);
}
