#pragma once

#include "fake_line_host.h"
#include "netpack/tick_triggers.h"
#include "platform/locale_formats.h"

#include <gtest/gtest.h>

// Fixed locale texts and a fixed tick clock for every line test.
class LinesTest : public ::testing::Test
{
protected:
    static constexpr std::int64_t kTick = 5'000'000;

    void SetUp() override
    {
        SetFormatSettings(TFormatSettings{});
        SetTriggerClock([] { return kTick; });
    }
    void TearDown() override
    {
        SetTriggerClock({});
        SetFormatSettings(TFormatSettings{});
    }

    TFakeLineHost host;
};
