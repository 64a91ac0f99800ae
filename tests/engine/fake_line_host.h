/*
 * Stands in for lines::TLineHost in tests. It owns a channel table of two entries, and entry 1,
 * the only channel, is filled with a fixed name, id, type, counters and a client address. Each
 * AddInfoLog and ShowLineProgress call is appended to logged or shown in call order. Tests set the
 * public fields, such as now, pcName or serviceMode, to steer what the host returns.
 */
#pragma once

#include "engine/lines/line_host.h"
#include "helpers/date_time_format.h"

#include <string>
#include <vector>

// A line host without a window: one channel, a fixed clock and name, and a record of what was logged
// and shown in the progress list.
class TFakeLineHost : public lines::TLineHost
{
public:
    struct TLogged
    {
        std::int32_t channel = 0;
        std::int32_t kind = 0;
        std::string message;
    };
    struct TShown
    {
        std::int32_t channel = 0;
        std::string total;
        std::string lastLine;
    };

    TFakeLineHost()
    {
        TChannelInfo& chan = channels[1];
        chan.ChanName = "Lab1";
        chan.ChanId = "NET3";
        chan.ChanType = ctTcpClient;
        chan.NextSerialNr = 1234567;
        chan.NextSessionNr = 41;
        chan.NetRemHost = "127.0.0.1";
        chan.Clients[1].SessLocalIp = "127.0.0.1";
        chan.Clients[1].SessLocalPort = "50123";
    }

    TChannelInfo& Chan() { return channels[1]; }
    TMultiCli& Cli(size_t client = 1) { return channels[1].Clients[client]; }

    void SetClientCount(std::int32_t count)
    {
        Chan().TotClients = count;
        // Count plus one entries, so that clients 1 to count can be indexed, with entry 0 unused
        // as it is for channels.
        Chan().Clients.resize(size_t(count) + 1);
    }

    TChannelInfos& Channels() override { return channels; }
    // One less than the size, since entry 0 is no channel; with the two default entries this gives
    // 1.
    std::int32_t TotChannels() const override { return std::int32_t(channels.size()) - 1; }
    TDateTime LineTime() const override { return now; }
    const std::string& ComputerName() const override { return pcName; }
    const std::string& HttpUserAgent() const override { return userAgent; }
    bool InServiceMode() const override { return serviceMode; }
    void AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message) override
    {
        logged.push_back({channel, kind, message});
    }
    void ShowLineProgress(std::int32_t channel, const std::string& total,
                          const std::string& lastLine) override
    {
        shown.push_back({channel, total, lastLine});
    }

    // Index 0 is unused; index 1 is the channel the constructor fills.
    TChannelInfos channels = TChannelInfos(2);
    TDateTime now = EncodeDateTime(2024, 7, 5, 9, 3, 7, 45); // a Friday
    std::string pcName = "TESTPC";
    std::string userAgent = "Pylfex5 Test";
    bool serviceMode = false;
    std::vector<TLogged> logged;
    std::vector<TShown> shown;
};
