#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "lines_fake_host.h"

namespace {

// The default data types as channel binding leaves them on a TCP client channel: simple and masked texts
// with CR LF appended unless "No CRLF" is set, HTTP texts split into URLs and parameters.
struct TDefaultTypeCase
{
    const char* name;
    std::int32_t format;
    std::vector<std::string> urls;
    std::string dataText;
    std::string expected;
};

const std::string kHeaders = "Accept: image/gif, image/jpeg, */*\r\n"
                             "Connection: Keep-Alive\r\n"
                             "User-Agent: Pylfex5 Test\r\n"
                             "Host: 127.0.0.1\r\n";

const std::string kTextParams = "Text%20test%20line%20from%20Pylfex%20Id%20NET3%20on%20TESTPC%20at%20"
                                "09%3A03%3A07%20session%2041%20serial%20234567";

const std::string kJsonParams = "%7B%22title%22%3A%22Pylfex%20Json%20Lab1%22%2C%22serial%22%3A1234567%2C"
                                "%22session%22%3A41%2C%22ipaddr%22%3A%22127%2E0%2E0%2E1%22%2C%22id%22%3A"
                                "%22NET3%22%2C%22name%22%3A%22TESTPC%22%2C%22stamp%22%3A%222024%2D07%2D05T"
                                "09%3A03%3A07%7D";

const std::vector<TDefaultTypeCase> kDefaultTypes = {
    {"Text Line",
     dfSimpleText,
     {},
     "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6\r\n",
     "Text test line from Pylfex Lab1 Id NET3 on TESTPC at 09:03:07 session 41 serial 234567\r\n"},
    {"Syslog Line",
     dfSimpleText,
     {},
     "\\hSyslog test line Pylfex \\m Id \\? from \\i serial \\#0\r\n",
     "<14>Jul 05 09:03:07 TESTPC Pylfex:Syslog test line Pylfex Lab1 Id NET3 from 127.0.0.1:50123 serial "
     "1234567\r\n"},
    {"Masked Line",
     dfMaskedText,
     {},
     "\"Text test line from Pylfex \\m Id \\? on \\p at \"yyyy/mm/dd\"-\"hh:nn:ss:zzz\" session \\S\"\r\n",
     "Text test line from Pylfex Lab1 Id NET3 on TESTPC at 2024/07/05-09:03:07:045 session 41\r\n"},
    {"Fixed Line",
     dfSimpleText,
     {},
     "Pylfex \\m \\p \\o \\S  \\#8\r\n",
     "Pylfex Lab1 TESTPC 2024-07-05T09:03:07 41  01234567\r\n"},
    {"CSV Line",
     dfSimpleText,
     {},
     "\"Pylfex CSV  \\m\",\"\\i\",\"\\p\",\"\\?\",\"\\o\",\"\\S\",\"\\#8\"\r\n",
     "\"Pylfex CSV  Lab1\",\"127.0.0.1:50123\",\"TESTPC\",\"NET3\",\"2024-07-05T09:03:07\",\"41\","
     "\"01234567\"\r\n"},
    {"CSV Line 2",
     dfSimpleText,
     {},
     "Pylfex CSV  \\m',\\i,\\p,'\"ID\" \\?','\\o',\\S,''Serial ''\\#8''',end\r\n",
     "Pylfex CSV  Lab1',127.0.0.1:50123,TESTPC,'\"ID\" NET3','2024-07-05T09:03:07',41,''Serial "
     "''01234567''',end\r\n"},
    {"XML Packet",
     dfSimpleText,
     {},
     "<pylfex><title>Pylfex XML \\m</title><serial>\\#0</serial><session>\\S</session><ipaddr>\\I</ipaddr>"
     "<id>\\?</id><name>\\p</name><stamp>\\o</stamp></pylfex>",
     "<pylfex><title>Pylfex XML Lab1</title><serial>1234567</serial><session>41</session>"
     "<ipaddr>127.0.0.1</ipaddr><id>NET3</id><name>TESTPC</name><stamp>2024-07-05T09:03:07</stamp>"
     "</pylfex>"},
    {"Json Packet",
     dfSimpleText,
     {},
     "{\"title\":\"Pylfex Json \\m\",\"serial\": \\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\\?,"
     "\"name\":\"\\p\",\"stamp\":\"\\o\"\\n}\r\n",
     "{\"title\":\"Pylfex Json Lab1\",\"serial\": 1234567,\"session\":41,\"ipaddr\":\"127.0.0.1\","
     "\"id\":NET3,\"name\":\"TESTPC\",\"stamp\":\"2024-07-05T09:03:07\"\r\n}\r\n"},
    {"HTTP GET Request", dfHttpGet, {"/index.html"}, "", "GET /index.html HTTP/1.1\r\n" + kHeaders + "\r\n"},
    {"HTTP PUT Text",
     dfHttpPut,
     {"/upload.html"},
     "Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6",
     "PUT /upload.html?" + kTextParams + " HTTP/1.1\r\n" + kHeaders + "\r\n"},
    {"HTTP POST Text",
     dfHttpPost,
     {"/upload.html"},
     "Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6",
     "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: " + std::to_string(kTextParams.size()) +
         "\r\n\r\n" + kTextParams},
    {"HTTP POST Json",
     dfHttpPost,
     {"/upload.html"},
     "{\"title\":\"Pylfex Json \\m\",\"serial\":\\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\"\\?\","
     "\"name\":\"\\p\",\"stamp\":\"\\o}",
     "POST /upload.html HTTP/1.1\r\n" + kHeaders + "Content-Length: " + std::to_string(kJsonParams.size()) +
         "\r\n\r\n" + kJsonParams},
    {"HTTP GET Multi Pages",
     dfHttpGet,
     {"/page1.html", "/page2.html", "/page3.html"},
     "",
     "GET /page1.html HTTP/1.1\r\n" + kHeaders + "\r\n"},
};

} // namespace

TEST_F(LinesTest, DefaultDataTypesExpandForAFixedClockAndChannel)
{
    for (const TDefaultTypeCase& c : kDefaultTypes) {
        SCOPED_TRACE(c.name);
        host = TFakeLineHost();
        TChannelInfo& chan = host.Chan();
        chan.DataFormat = c.format;
        chan.DataText = c.dataText;
        chan.HttpUrls = c.urls;
        chan.HttpUrlCount = std::int32_t(c.urls.size());
        chan.HttpMode = !c.urls.empty();
        host.Cli().LineTemplate = lines::ExpandEscapes(host, 1, 1, chan.DataText, false);
        lines::BuildLine(host, 1, 1);
        EXPECT_EQ(host.Cli().LastLine, c.expected);
    }
}

TEST_F(LinesTest, DefaultTextFileTypeSendsItsLinesWithDynamicEscapes)
{
    // "BTS File" names a text file sent over and over; its lines get the dynamic pass only.
    TChannelInfo& chan = host.Chan();
    chan.DataFormat = dfTextFileRepeat;
    chan.DataText = "/work/sample-bts7#2.txt";
    chan.TextLines = {"BTS \\#4 \\m", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    std::string sent;
    for (int i = 0; i < 11; ++i) {
        lines::BuildLine(host, 1, 1);
        sent += host.Cli().LastLine;
    }
    EXPECT_EQ(sent, "BTS 4567 Lab1\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nBTS 4568 Lab1\r\n");
}
