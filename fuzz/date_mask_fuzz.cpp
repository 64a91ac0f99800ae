// Date masks and the locale's own formats over any date, including values no clock gives.
#include "fuzz_input.h"
#include "helpers/date_time_format.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    // The value is assembled from raw bytes, so any bit pattern reaches the decoder and formatter,
    // including values no clock produces; missing bytes read as 0.
    std::uint8_t valueBytes[sizeof(TDateTime)];
    for (std::uint8_t& byte : valueBytes) {
        byte = input.Byte();
    }
    TDateTime value = 0;
    std::memcpy(&value, valueBytes, sizeof value);
    // Only the lowest bit decides; when it is clear, the settings keep their defaults and the mask
    // alone varies.
    const bool ownFormats = input.Byte() & 1;
    const std::string mask = input.Text();

    TFormatSettings settings;
    if (ownFormats) {
        settings.ShortDateFormat = input.Text();
        settings.LongDateFormat = input.Text();
        settings.ShortTimeFormat = input.Text();
        settings.LongTimeFormat = input.Text();
        settings.TimeAMString = input.Text();
        settings.TimePMString = input.Text();
    }

    // Whatever value went in, every decoded field must stay within its calendar range.
    const TDateTimeFields fields = DecodeDateTime(value);
    FUZZ_CHECK(fields.Month >= 1 && fields.Month <= 12);
    FUZZ_CHECK(fields.Day >= 1 && fields.Day <= 31);
    FUZZ_CHECK(fields.Hour >= 0 && fields.Hour <= 23);
    FUZZ_CHECK(fields.Minute >= 0 && fields.Minute <= 59);
    FUZZ_CHECK(fields.Second >= 0 && fields.Second <= 59);
    FUZZ_CHECK(fields.Msec >= 0 && fields.Msec <= 999);
    FUZZ_CHECK(fields.DayOfWeek >= 1 && fields.DayOfWeek <= 7);

    const std::string text = FormatDateTime(mask, value, settings);
    // A mask with none of these characters must come out unchanged: mask "-- x" gives text "-- x".
    if (mask.find_first_of("\"'/:AaCcDdHhMmNnSsTtYyZz") == std::string::npos) {
        FUZZ_CHECK(text == mask);
    }
    return 0;
}
