/*
 * Checks that each default data type binds to a channel and builds its first line the way a
 * channel load does. SetDataType fills the channel's format and data text, the static escape pass
 * turns that text into the client's line template, and BuildLine expands the per-line escapes and
 * adds any HTTP framing. SetUp writes the file for the text-file type into a temporary folder
 * before any Bind, and that folder is passed as the program folder. The expected lines depend on
 * the fixed clock, names and counters that LinesTest and the fake host set up.
 */
#include "engine/data_type_binding.h"
#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "engine/text_file_table.h"
#include "lines_fake_host.h"

#include <QTemporaryDir>
#include <fstream>

namespace {

// The settings file's fourteen default data types, row by row as they are stored.
const TDataTypeList kDefaultTypes = {
    {"Text Line", dfSimpleText, "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6",
     false},
    {"Syslog Line", dfSimpleText, "\\hSyslog test line Pylfex \\m Id \\? from \\i serial \\#0", false},
    {"Masked Line", dfMaskedText,
     "\"Text test line from Pylfex \\m Id \\? on \\p at \"yyyy/mm/dd\"-\"hh:nn:ss:zzz\" session \\S\"",
     false},
    {"Fixed Line", dfSimpleText, "Pylfex \\m \\p \\o \\S  \\#8", false},
    {"BTS File", dfTextFileRepeat, "sample-bts7#2.txt", false},
    {"CSV Line", dfSimpleText, "\"Pylfex CSV  \\m\",\"\\i\",\"\\p\",\"\\?\",\"\\o\",\"\\S\",\"\\#8\"", false},
    {"CSV Line 2", dfSimpleText, "Pylfex CSV  \\m',\\i,\\p,'\"ID\" \\?','\\o',\\S,''Serial ''\\#8''',end",
     false},
    {"XML Packet", dfSimpleText,
     "<pylfex><title>Pylfex XML \\m</title><serial>\\#0</serial><session>\\S</session><ipaddr>\\I</ipaddr>"
     "<id>\\?</id><name>\\p</name><stamp>\\o</stamp></pylfex>",
     true},
    {"Json Packet", dfSimpleText,
     "{\"title\":\"Pylfex Json \\m\",\"serial\": \\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\\?,"
     "\"name\":\"\\p\",\"stamp\":\"\\o\"\\n}",
     false},
    {"HTTP GET Request", dfHttpGet, "/index.html", false},
    {"HTTP PUT Text", dfHttpPut,
     "/upload.html?Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6", false},
    {"HTTP POST Text", dfHttpPost,
     "/upload.html?Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6", false},
    {"HTTP POST Json", dfHttpPost,
     "/upload.html?{\"title\":\"Pylfex Json \\m\",\"serial\":\\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":"
     "\"\\?\",\"name\":\"\\p\",\"stamp\":\"\\o}",
     false},
    {"HTTP GET Multi Pages", dfHttpGet, "/page1.html|/page2.html|/page3.html", false},
};

// Every expected HTTP line has this header block, in this order, right after the request line. A
// POST adds its Content-Length header after it.
const std::string kHeaders = "Accept: image/gif, image/jpeg, */*\r\n"
                             "Connection: Keep-Alive\r\n"
                             "User-Agent: Pylfex5 Test\r\n"
                             "Host: 127.0.0.1\r\n";

// The text types' expanded parameters, percent-encoded. Every byte but ASCII letters and digits
// becomes %XX, so a space is %20 and a colon %3A. PUT appends this to the URL after '?', and POST
// sends it as the body.
const std::string kTextParams = "Text%20test%20line%20from%20Pylfex%20Id%20NET3%20on%20TESTPC%20at%20"
                                "09%3A03%3A07%20session%2041%20serial%20234567";

// The Json POST body is encoded the same way. Its Content-Length is the size of this encoded text,
// not of the raw Json.
const std::string kJsonParams = "%7B%22title%22%3A%22Pylfex%20Json%20Lab1%22%2C%22serial%22%3A1234567%2C"
                                "%22session%22%3A41%2C%22ipaddr%22%3A%22127%2E0%2E0%2E1%22%2C%22id%22%3A"
                                "%22NET3%22%2C%22name%22%3A%22TESTPC%22%2C%22stamp%22%3A%222024%2D07%2D05T"
                                "09%3A03%3A07%7D";

// The first line each default type sends on a TCP client channel, for a fixed clock and channel.
const std::vector<std::pair<std::string, std::string>> kFirstLines = {
    {"Text Line",
     "Text test line from Pylfex Lab1 Id NET3 on TESTPC at 09:03:07 session 41 serial 234567\r\n"},
    {"Syslog Line", "<14>Jul 05 09:03:07 TESTPC Pylfex:Syslog test line Pylfex Lab1 Id NET3 from "
                    "127.0.0.1:50123 serial 1234567\r\n"},
    {"Masked Line",
     "Text test line from Pylfex Lab1 Id NET3 on TESTPC at 2024/07/05-09:03:07:045 session 41\r\n"},
    {"Fixed Line", "Pylfex Lab1 TESTPC 2024-07-05T09:03:07 41  01234567\r\n"},
    {"BTS File", "BTS 4567 Lab1\r\n"},
    {"CSV Line",
     "\"Pylfex CSV  Lab1\",\"127.0.0.1:50123\",\"TESTPC\",\"NET3\",\"2024-07-05T09:03:07\",\"41\","
     "\"01234567\"\r\n"},
    {"CSV Line 2", "Pylfex CSV  Lab1',127.0.0.1:50123,TESTPC,'\"ID\" NET3','2024-07-05T09:03:07',41,''Serial "
                   "''01234567''',end\r\n"},
    {"XML Packet",
     "<pylfex><title>Pylfex XML Lab1</title><serial>1234567</serial><session>41</session>"
     "<ipaddr>127.0.0.1</ipaddr><id>NET3</id><name>TESTPC</name><stamp>2024-07-05T09:03:07</stamp>"
     "</pylfex>"},
    {"Json Packet",
     "{\"title\":\"Pylfex Json Lab1\",\"serial\": 1234567,\"session\":41,\"ipaddr\":\"127.0.0.1\","
     "\"id\":NET3,\"name\":\"TESTPC\",\"stamp\":\"2024-07-05T09:03:07\"\r\n}\r\n"},
    {"HTTP GET Request", "GET /index.html HTTP/1.1\r\n" + kHeaders + "\r\n"},
    {"HTTP PUT Text", "PUT /upload.html?" + kTextParams + " HTTP/1.1\r\n" + kHeaders + "\r\n"},
    {"HTTP POST Text", "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: " +
                           std::to_string(kTextParams.size()) + "\r\n\r\n" + kTextParams},
    {"HTTP POST Json", "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: " +
                           std::to_string(kJsonParams.size()) + "\r\n\r\n" + kJsonParams},
    {"HTTP GET Multi Pages", "GET /page1.html HTTP/1.1\r\n" + kHeaders + "\r\n"},
};

} // namespace

// Each Bind replaces the fake host, so every type in the loop starts from the same serial, session
// and line counters.
class LinesDefaultTypesTest : public LinesTest
{
protected:
    // Binds the channel to the named default type as a channel load does, with the text file in progDir.
    void Bind(const std::string& name)
    {
        // Without this reset, the serial counter, SessLines and template left by the previous type
        // would change the next type's first line.
        host = TFakeLineHost();
        TChannelInfo& chan = host.Chan();
        chan.NetRemPort = "80";
        chan.DataTypeName = name;
        TTextFileTable textFiles;
        // The type is looked up by the channel's DataTypeName. The text-file name is resolved
        // against progDir, and the callback ignores whatever string it is given.
        SetDataType(chan, kDefaultTypes, progDir.path().toStdString(), textFiles, [](const std::string&) {});
        // The static pass fills \m, \p, \? and \S once and keeps \#, \t, \o, \h and \d with their
        // arguments, so BuildLine can expand them afresh for each line.
        host.Cli().LineTemplate = lines::ExpandEscapes(host, 1, 1, chan.DataText, false);
    }

    void SetUp() override
    {
        LinesTest::SetUp();
        // Binary mode writes the CRLF endings exactly as given.
        std::ofstream file(progDir.filePath("sample-bts7#2.txt").toStdString(), std::ios::binary);
        file << "BTS \\#4 \\m\r\n";
        // 'b' to 'j' is nine lines, so with the escape line the file has ten.
        for (char line = 'b'; line <= 'j'; ++line) {
            file << line << "\r\n";
        }
    }

    QTemporaryDir progDir;
};

// Worked from serial 1234567: \#6 keeps the last six digits (234567), \#8 pads to 01234567, and
// \#0 gives the whole number. For the multi-page type, only the first URL is requested on the
// first line.
TEST_F(LinesDefaultTypesTest, EveryDefaultTypeBindsAndBuildsItsFirstLine)
{
    // Matching sizes stop a default type from going unchecked because it is missing from
    // kFirstLines.
    ASSERT_EQ(kFirstLines.size(), kDefaultTypes.size());
    for (const auto& [name, expected] : kFirstLines) {
        SCOPED_TRACE(name);
        Bind(name);
        // A bind that leaves the format at dfNone stops this type before a line is built.
        ASSERT_NE(host.Chan().DataFormat, dfNone);
        lines::BuildLine(host, 1, 1);
        EXPECT_EQ(host.Cli().LastLine, expected);
    }
}

// Eleven lines go through the ten-line file once and start it again. The first line is re-expanded
// each time it comes round: serial 1234567 under \#4 gives 4567, and its second use gives 4568
// because it drew one number.
TEST_F(LinesDefaultTypesTest, TextFileTypeRepeatsItsLinesWithDynamicEscapes)
{
    Bind("BTS File");
    std::string sent;
    for (int i = 0; i < 11; ++i) {
        lines::BuildLine(host, 1, 1);
        sent += host.Cli().LastLine;
    }
    EXPECT_EQ(sent, "BTS 4567 Lab1\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nBTS 4568 Lab1\r\n");
}

// The URL follows SessLines. Counts 0, 1 and 2 pick page1, page2 and page3, and count 3 wraps back
// to page1.
TEST_F(LinesDefaultTypesTest, MultiPageTypeWalksItsThreeUrlsPerSession)
{
    Bind("HTTP GET Multi Pages");
    std::vector<std::string> requestLines;
    for (int i = 0; i < 4; ++i) {
        lines::BuildLine(host, 1, 1);
        requestLines.push_back(host.Cli().LastLine.substr(0, host.Cli().LastLine.find("\r\n")));
        // BuildLine leaves SessLines alone, so the loop stands in for the count that would
        // otherwise move on.
        ++host.Cli().SessLines; // the timer counts each sent line
    }
    EXPECT_EQ(requestLines,
              (std::vector<std::string>{"GET /page1.html HTTP/1.1", "GET /page2.html HTTP/1.1",
                                        "GET /page3.html HTTP/1.1", "GET /page1.html HTTP/1.1"}));
}
