/*
 * Turns a line template into the text a client sends. Plain runs are copied as they are. Each
 * backslash escape is replaced by a control character, a hex byte, a host, channel or session
 * value, the channel's serial number, a syslog header, or a date and time text taken from the line
 * time. ExpandEscapesInto checks the channel and client numbers and passes valid ones to a
 * TExpansion, which walks the template once with one read position and writes into the caller's
 * output. With dynamic false the five dynamic escapes are copied back as written, so a later
 * dynamic pass over the result expands them, and only that pass counts the serial number on.
 */
#include "engine/lines/escape_expander.h"

#include "engine/info_log.h"
#include "engine/lines/date_text_cache.h"
#include "helpers/general.h"

#include <limits>

namespace lines {

namespace {

// These are the escapes a static pass copies unchanged: the serial number, the syslog header and
// the three date and time texts, whose text depends on the moment the line is built.
bool IsDynamicEscape(char selector)
{
    return selector == '#' || selector == 'h' || selector == 'd' || selector == 'o' || selector == 't';
}

// One expansion of one template: the records it reads and the output it writes.
class TExpansion
{
public:
    // chan and cli are references into the host's records, so the serial counter and LastSerial
    // written here change those records; ExpandEscapesInto has already checked both numbers.
    TExpansion(TLineHost& host, std::int32_t channel, std::int32_t client, const std::string& source,
               bool dynamic, std::string& output)
        : host(host), channel(channel), chan(host.Channels()[size_t(channel)]),
          cli(chan.Clients[size_t(client)]), client(client), source(source), dynamic(dynamic), output(output)
    {
        // The output is cleared first, so it cannot be the template, which is still read after
        // this.
        output.clear();
        output.reserve(source.size() * 2);
    }

    void Run()
    {
        while (pos < source.size()) {
            // Plain text up to the next backslash is copied as one piece.
            const size_t slash = source.find('\\', pos);
            output.append(source, pos, slash == std::string::npos ? std::string::npos : slash - pos);
            if (slash == std::string::npos) {
                break;
            }
            pos = slash;
            if (pos + 1 == source.size()) {
                break; // a lone final backslash is dropped
            }
            const size_t escapeStart = pos;
            const char selector = source[pos + 1];
            pos += 2;
            // In the static pass a dynamic escape is written back as backslash and selector, so \d
            // stays \d for the dynamic pass to expand.
            if (!dynamic && IsDynamicEscape(selector)) {
                output += '\\';
                output += selector;
            } else if (!ExpandOne(selector, escapeStart)) {
                // An escape cut off by the end (\x with fewer than two characters after it, or \#
                // with no width) ends the expansion, and nothing more is written.
                break;
            }
        }
    }

private:
    // False when the escape's arguments run past the end, which ends the expansion.
    bool ExpandOne(char selector, size_t escapeStart)
    {
        switch (selector) {
        case 'n':
            output += "\r\n";
            break;
        case 'c':
            output += '\r';
            break;
        case 'l':
            output += '\n';
            break;
        case 'f':
            output += '\f';
            break;
        case 'e':
            output += '\x1b';
            break;
        case '\\':
            output += '\\';
            break;
        case 'x':
            return AddHexByte();
        case 'p':
            output += host.ComputerName();
            break;
        case '?':
            output += chan.ChanId;
            // With several clients the client number is added, so channel id A with client 3 of 4
            // gives A-3.
            if (chan.TotClients > 1) {
                output += '-';
                output += std::to_string(client);
            }
            break;
        case 'm':
            output += chan.ChanName;
            break;
        case 'i':
            output += HostPortText(LocalAddress(), LocalPort());
            break;
        case 'I':
            output += BracketIpv6(LocalAddress());
            break;
        case 'S':
            output += std::to_string(chan.NextSessionNr);
            break;
        case '#':
            return AddSerialNumber();
        case 'h':
            // Only an \h at the very start of the source gets the "<14>" prefix; one found
            // elsewhere gets just the time, computer name and tag.
            AddSyslogHeader(escapeStart == 0);
            break;
        case 'd':
            output += CachedDateText("dd-mmm-yyyy hh:nn", host.LineTime());
            break;
        case 'o':
            output += CachedDateText("yyyy-mm-dd\"T\"hh:nn:ss", host.LineTime());
            break;
        case 't':
            output += CachedDateText("tt", host.LineTime());
            break;
        // An unknown escape stays as written, backslash included.
        default:
            output += '\\';
            output += selector;
            break;
        }
        return true;
    }

    bool AddHexByte()
    {
        // Both hex characters must be present; otherwise the escape and the rest of the template
        // are dropped.
        if (source.size() - pos < 2) {
            return false;
        }
        const int high = HexDigitValue(source[pos]);
        const int low = HexDigitValue(source[pos + 1]);
        pos += 2;
        // Invalid digits are consumed and write nothing, and so does \x00, so no zero byte ever
        // comes from \x; \x41 gives the byte 65.
        if (high >= 0 && low >= 0 && (high | low) != 0) {
            output += char(high * 16 + low);
        }
        return true;
    }

    bool AddSerialNumber()
    {
        // The width character after \# is required.
        if (pos == source.size()) {
            return false;
        }
        const char width = source[pos++];
        const std::int32_t serial = TakeSerialNumber();
        // A width of 1 to 9 keeps that many trailing characters of the 10-place zero-padded
        // number: serial 42 with width 4 gives 0042, and serial 12345 with width 3 gives 345. Any
        // other character is consumed and the number is written in full.
        if (width >= '1' && width <= '9') {
            output += RightChars(IntToZeroPadded(serial, 10), width - '0');
        } else {
            output += std::to_string(serial);
        }
        return true;
    }

    // The largest number is written once; the counter then starts again at 1 and says so in the log,
    // so that no negative number is ever written and a repeat is never silent.
    std::int32_t TakeSerialNumber()
    {
        const std::int32_t serial = chan.NextSerialNr;
        // The number is recorded in the client before the counter moves, so LastSerial holds the
        // number this line carries.
        cli.LastSerial = serial;
        if (serial == std::numeric_limits<std::int32_t>::max()) {
            chan.NextSerialNr = 1;
            host.AddInfoLog(channel, lkLongTime, "Serial Number Limit Reached, Next Serial Number 1");
        } else {
            chan.NextSerialNr = serial + 1;
        }
        return serial;
    }

    void AddSyslogHeader(bool atStart)
    {
        if (atStart) {
            output += "<14>";
        }
        output += CachedDateText("mmm dd hh:nn:ss", host.LineTime());
        output += ' ';
        output += host.ComputerName();
        output += " Pylfex:";
    }

    const std::string& LocalAddress() const
    {
        // The session's local address is used when the session has one, else the channel's.
        return cli.SessLocalIp.empty() ? chan.NetLocalIP : cli.SessLocalIp;
    }

    const std::string& LocalPort() const
    {
        // The choice is made on the session address, as in LocalAddress, so the address and port
        // always come from the same record.
        return cli.SessLocalIp.empty() ? chan.NetLocalPort : cli.SessLocalPort;
    }

    TLineHost& host;
    const std::int32_t channel;
    TChannelInfo& chan;
    TMultiCli& cli;
    const std::int32_t client;
    const std::string& source;
    const bool dynamic;
    size_t pos = 0;
    std::string& output;
};

} // namespace

std::string ExpandEscapes(TLineHost& host, std::int32_t channel, std::int32_t client,
                          const std::string& lineTemplate, bool dynamic)
{
    std::string expanded;
    ExpandEscapesInto(host, channel, client, lineTemplate, dynamic, expanded);
    return expanded;
}

void ExpandEscapesInto(TLineHost& host, std::int32_t channel, std::int32_t client,
                       const std::string& lineTemplate, bool dynamic, std::string& output)
{
    const TChannelInfos& channels = host.Channels();
    // Channel and client numbers start at 1 and must lie within both the host's counts and the
    // vectors.
    const bool validChannel =
        channel >= 1 && channel <= host.TotChannels() && size_t(channel) < channels.size();
    const bool validClient = validChannel && client >= 1 &&
                             client <= channels[size_t(channel)].TotClients &&
                             size_t(client) < channels[size_t(channel)].Clients.size();
    // With invalid numbers or no backslash the template is copied unchanged, and no serial number
    // is counted.
    if (!validClient || lineTemplate.find('\\') == std::string::npos) {
        output = lineTemplate;
        return;
    }
    TExpansion(host, channel, client, lineTemplate, dynamic, output).Run();
}

} // namespace lines
