#include "engine/lines/date_text_cache.h"

#include "platform/locale_formats.h"

#include <array>
#include <cstdint>

namespace lines {

namespace {

// A line uses at most a mask and a few escape patterns.
constexpr std::size_t kSlots = 4;

struct TDateText
{
    std::string Format;
    TDateTime Value = 0;
    std::uint64_t SettingsVersion = 0;
    bool Filled = false;
    std::string Text;
};

class TDateTextCache
{
public:
    const std::string& Text(std::string_view format, TDateTime value)
    {
        const std::uint64_t version = FormatSettingsVersion();
        for (TDateText& slot : slots) {
            if (slot.Filled && slot.Value == value && slot.SettingsVersion == version && slot.Format == format) {
                return slot.Text;
            }
        }
        TDateText& slot = slots[next];
        next = (next + 1) % kSlots;
        slot.Format = format;
        slot.Value = value;
        slot.SettingsVersion = version;
        slot.Filled = true;
        slot.Text = FormatDateTime(slot.Format, value);
        return slot.Text;
    }

private:
    std::array<TDateText, kSlots> slots;
    std::size_t next = 0;
};

} // namespace

const std::string& CachedDateText(std::string_view format, TDateTime value)
{
    // The engine builds lines on one thread; another thread gets a cache of its own.
    thread_local TDateTextCache cache;
    return cache.Text(format, value);
}

} // namespace lines
