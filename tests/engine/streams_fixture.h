#pragma once

#include "engine/form_main.h"
#include "helpers/table_text.h"
#include "netpack/tick_triggers.h"
#include "wait_until.h"
#include "working_folder_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The main window with every log line kept, as the engine logged it.
class TRecordingForm : public TFormMain
{
public:
    struct TLogged
    {
        std::int32_t channel = 0;
        std::int32_t kind = 0;
        std::string message;
    };

    using TFormMain::TFormMain;

    void AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message) override
    {
        Logged.push_back({channel, kind, message});
        TFormMain::AddInfoLog(channel, kind, message);
    }

    void ShowLineProgress(std::int32_t channel, const std::string& total,
                          const std::string& lastLine) override
    {
        if (OnLineProgress) {
            OnLineProgress(channel);
        }
        TFormMain::ShowLineProgress(channel, total, lastLine);
    }

    // How many logged messages contain the text.
    int Count(const std::string& text) const
    {
        return static_cast<int>(std::count_if(Logged.begin(), Logged.end(), [&text](const TLogged& line) {
            return line.message.find(text) != std::string::npos;
        }));
    }

    std::vector<TLogged> Logged;
    // Called as line building shows a channel's progress (binary blocks); a test may make it fail.
    std::function<void(std::int32_t channel)> OnLineProgress;
};

// One row of the "Network" table.
struct TNetworkRow
{
    TNetworkRow(std::string name, std::string protocol, std::string dataType)
        : Name(std::move(name)), Protocol(std::move(protocol)), DataType(std::move(dataType))
    {
    }

    std::string Name;
    std::string Protocol;
    std::string LocalIp = "0.0.0.0";
    std::string LocalPort = "0";
    std::string Family = "IPv4";
    std::string Ssl = "False";
    std::string RemoteIp = "127.0.0.1";
    std::string RemotePort;
    std::string Clients = "1";
    std::string LinesPerSession = "0";
    std::string DataType;
    std::string HowOften = "Each Second";
    std::string OftenBy = "1";
    std::string DeviceId;
};

// One row of the "ComPort" table.
struct TSerialRow
{
    TSerialRow(std::string name, std::string port, std::string dataType)
        : Name(std::move(name)), Port(std::move(port)), DataType(std::move(dataType))
    {
    }

    std::string Name;
    std::string Port;
    std::string Speed = "9600";
    std::string DataType;
    std::string HowOften = "Each Second";
    std::string OftenBy = "1";
};

// Runs the generator's engine on settings of the test's own in a temporary working folder, with its
// device folders under a temporary root and the trigger clock in the test's hands. The timer ticks
// every 20 ms, so time moves only when the test moves the clock.
class StreamsTest : public WorkingFolderTest<TRecordingForm>
{
protected:
    void SetUp() override
    {
        WorkingFolderTest::SetUp();
        SetTriggerClock([this] { return clock; });
    }

    // Data types are rows of name, format name, text and the no-CRLF flag.
    // Further sections (the channels' counters) may follow.
    void WriteSettings(const std::string& options, const std::vector<std::vector<std::string>>& dataTypes,
                       const std::vector<TNetworkRow>& network, const std::vector<TSerialRow>& serial = {},
                       const std::string& sections = "") const
    {
        std::vector<std::vector<std::string>> networkRows;
        for (const TNetworkRow& r : network) {
            networkRows.push_back({r.Name, r.Protocol, "True", r.LocalIp, r.LocalPort, r.Family, r.Ssl,
                                   r.RemoteIp, r.RemotePort, r.Clients, r.LinesPerSession, r.DataType,
                                   r.HowOften, r.OftenBy, "1", r.DeviceId, ""});
        }
        std::vector<std::vector<std::string>> serialRows;
        for (const TSerialRow& r : serial) {
            serialRows.push_back({r.Name, r.Port, "True", r.Speed, r.DataType, r.HowOften, r.OftenBy, "1"});
        }
        WriteFile("data/pylfex5.ini", "[FormMain]\r\nNetworkNoPing_Checked=True\r\n" + options +
                                          "DataType=" + WriteTableText(dataTypes) +
                                          "\r\nNetwork=" + WriteTableText(networkRows) +
                                          "\r\nComPort=" + WriteTableText(serialRows) + "\r\n" + sections);
    }

    // Makes the main window and waits for its start-up to end.
    void Open()
    {
        form = std::make_unique<TRecordingForm>(false);
        form->MainTimer->setInterval(20);
        QObject::connect(form->MainTimer, &QTimer::timeout, [this] { ++ticks; });
        ASSERT_TRUE(waitUntil([this] { return form->isVisible(); }));
    }

    // Runs the given number of timer ticks.
    bool RunTicks(int count)
    {
        const int target = ticks + count;
        return waitUntil([this, target] { return ticks >= target; });
    }

    // Moves the trigger clock on and lets the timer see it.
    void Advance(std::int64_t msecs)
    {
        clock += msecs;
        RunTicks(1);
    }

    bool WaitLogged(const std::string& text, int count = 1, int timeoutMs = 5000)
    {
        return waitUntil([this, &text, count] { return form->Count(text) >= count; }, timeoutMs);
    }

    std::int64_t clock = 10'000'000;
    int ticks = 0;
};
