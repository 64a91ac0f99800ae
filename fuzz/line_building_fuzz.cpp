// Line building for every format without a file: escapes of both passes, date masks and HTTP requests,
// with any channel name and the serial counter anywhere up to its limit.
#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "fake_line_host.h"
#include "fuzz_input.h"

#include <array>
#include <limits>

namespace {

constexpr std::array<std::int32_t, 5> kFormats = {dfSimpleText, dfMaskedText, dfHttpGet, dfHttpPost,
                                                  dfHttpPut};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint8_t serialNear = input.Byte();
    const std::string lineTemplate = input.Text();
    const std::string channelName = input.Text();

    TFakeLineHost host;
    const std::int32_t clients = 1 + (flags >> 4 & 3);
    host.SetClientCount(clients);
    host.serviceMode = flags & 0x40;
    host.Chan().ChanName = channelName;
    host.Chan().DataFormat = kFormats[(flags & 7) % kFormats.size()];
    host.Chan().DataText = lineTemplate;
    host.Chan().HttpUrls = {"/page1.html", "/page2.html"};
    host.Chan().HttpUrlCount = 2;
    if (flags & 8) {
        host.Chan().NextSerialNr = std::numeric_limits<std::int32_t>::max() - serialNear;
    }
    if (flags & 0x80) {
        host.Cli().SessLocalIp.clear(); // as on a serial channel
    }

    // A template without a backslash passes both passes unchanged.
    const std::string staticPass = lines::ExpandEscapes(host, 1, 1, lineTemplate, false);
    if (lineTemplate.find('\\') == std::string::npos) {
        FUZZ_CHECK(staticPass == lineTemplate);
        FUZZ_CHECK(lines::ExpandEscapes(host, 1, 1, lineTemplate, true) == lineTemplate);
    }
    for (std::int32_t client = 1; client <= clients; ++client) {
        TMultiCli& cli = host.Cli(static_cast<std::size_t>(client));
        cli.LineTemplate = lines::ExpandEscapes(host, 1, client, lineTemplate, false);
        for (int line = 0; line < 3; ++line) {
            lines::BuildLine(host, 1, client);
            FUZZ_CHECK(host.Chan().NextSerialNr >= 1);
            ++cli.SessLines;
        }
    }
    // A text-file line gets the dynamic pass only.
    lines::ExpandEscapes(host, 1, 1, lineTemplate, true);
    return 0;
}
