#pragma once

#include "platform/locale_formats.h"

// Puts a known format-settings record in place for one test and restores the previous one after it.
class ScopedFormatSettings
{
public:
    explicit ScopedFormatSettings(const TFormatSettings& settings = TFormatSettings())
    {
        SetFormatSettings(settings);
    }
    ~ScopedFormatSettings() { SetFormatSettings(m_saved); }
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    TFormatSettings m_saved = FormatSettings();
};
