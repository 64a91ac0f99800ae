/*
 * Reads a locale's conventions through nl_langinfo_l and converts each text from the locale's
 * character set to UTF-8, then to the program's code page. The locale's strftime patterns go
 * through TranslateLocalePatterns. The result lives in one process-wide record, and
 * SetFormatSettings raises a counter on every assignment so that readers can tell when texts made
 * from the record are out of date.
 */
#include "platform/locale_formats.h"

#include "platform/code_page.h"
#include "platform/locale_patterns.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>

namespace {

TFormatSettings g_formatSettings;
// Starts at 0 and rises by one on each SetFormatSettings call, even when the new record equals the
// old one.
std::uint64_t g_formatSettingsVersion = 0;

// The locale's text (in its own character set) as UTF-8; invalid input is dropped.
std::string ToUtf8(const std::string& text, const char* codeset)
{
    if (std::strcmp(codeset, "UTF-8") == 0) {
        return text;
    }
    const iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == iconv_t(-1)) {
        return text;
    }
    std::string input = text;
    // One input byte becomes at most four UTF-8 bytes, so this leaves room for the whole text. If
    // the buffer still runs out, E2BIG ends the loop and only the converted part is kept.
    std::string output(input.size() * 4 + 4, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // On a failure other than a full buffer, such as an invalid or incomplete sequence, the byte
    // at the current position is dropped and conversion resumes. A call that succeeds consumes the
    // rest of the input and ends the loop.
    while (inLeft > 0 && iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1) && errno != E2BIG) {
        ++in; // skip a byte the character set does not know
        --inLeft;
    }
    iconv_close(converter);
    output.resize(output.size() - outLeft);
    return output;
}

class LocaleReader
{
public:
    // The codeset is copied into a string because POSIX lets a later nl_langinfo_l call overwrite
    // the buffer it returns.
    explicit LocaleReader(locale_t locale) : m_locale(locale), m_codeset(nl_langinfo_l(CODESET, locale)) {}

    std::string Raw(nl_item item) const { return nl_langinfo_l(item, m_locale); }
    std::string Text(nl_item item) const { return Ansi(Raw(item)); }
    std::string Ansi(const std::string& raw) const
    {
        return QStringToAnsi(QString::fromUtf8(ToUtf8(raw, m_codeset.c_str())));
    }

    // One byte of the code page; a space the code page lacks (narrow no-break space) becomes the
    // no-break space 160.
    char Separator(nl_item item, char fallback) const
    {
        const QString text = QString::fromUtf8(ToUtf8(Raw(item), m_codeset.c_str()));
        if (text.isEmpty()) {
            return fallback;
        }
        const char byte = QStringToAnsi(text.left(1))[0];
        // A '?' byte is taken as a character the code page could not hold, unless the locale's
        // character really was '?'.
        if (byte != '?' || text[0] == u'?') {
            return byte;
        }
        // A locale whose separator is U+202F gets byte 160. Any other unmappable character keeps
        // the fallback.
        return text[0].isSpace() ? char(160) : fallback;
    }

private:
    locale_t m_locale;
    std::string m_codeset;
};

} // namespace

TFormatSettings ReadLocaleFormats(const char* localeName)
{
    TFormatSettings settings;
    // newlocale gives null for an unknown name, which leaves every default in place. The
    // unique_ptr frees the locale on each return path.
    const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> locale(
        newlocale(LC_ALL_MASK, localeName, locale_t(nullptr)), &freelocale);
    if (!locale) {
        return settings;
    }
    const LocaleReader reader(locale.get());

    settings.ThousandSeparator = reader.Separator(THOUSEP, settings.ThousandSeparator);
    settings.DecimalSeparator = reader.Separator(RADIXCHAR, settings.DecimalSeparator);
    settings.TimeAMString = reader.Text(AM_STR);
    settings.TimePMString = reader.Text(PM_STR);
    for (int month = 0; month < 12; ++month) {
        // The loops rely on ABMON_1 to ABMON_12, MON_1 to MON_12, ABDAY_1 to ABDAY_7 and DAY_1 to
        // DAY_7 being consecutive item numbers. ABDAY_1 and DAY_1 are Sunday, which matches the
        // record's Sunday-first order.
        settings.ShortMonthNames[size_t(month)] = reader.Text(nl_item(ABMON_1 + month));
        settings.LongMonthNames[size_t(month)] = reader.Text(nl_item(MON_1 + month));
    }
    for (int day = 0; day < 7; ++day) {
        settings.ShortDayNames[size_t(day)] = reader.Text(nl_item(ABDAY_1 + day));
        settings.LongDayNames[size_t(day)] = reader.Text(nl_item(DAY_1 + day));
    }

    // The patterns are translated from the raw locale bytes and converted to the code page only
    // afterwards. For that reason each separator byte goes through the same conversion on its own.
    const TLocalePatterns patterns =
        TranslateLocalePatterns(reader.Raw(D_FMT), reader.Raw(T_FMT), reader.Raw(T_FMT_AMPM));
    settings.DateSeparator = reader.Ansi(std::string(1, patterns.DateSeparator))[0];
    settings.TimeSeparator = reader.Ansi(std::string(1, patterns.TimeSeparator))[0];
    // An empty translated pattern keeps the defaults. The long date is only replaced together with
    // the short date, and the short time only together with the long time.
    if (!patterns.ShortDateFormat.empty()) {
        settings.ShortDateFormat = reader.Ansi(patterns.ShortDateFormat);
        settings.LongDateFormat = reader.Ansi(patterns.LongDateFormat);
    }
    if (!patterns.LongTimeFormat.empty()) {
        settings.LongTimeFormat = reader.Ansi(patterns.LongTimeFormat);
        settings.ShortTimeFormat = reader.Ansi(patterns.ShortTimeFormat);
    }
    return settings;
}

void LoadLocaleFormats()
{
    // An empty name makes newlocale take the locale from the environment.
    SetFormatSettings(ReadLocaleFormats(""));
}

const TFormatSettings& FormatSettings()
{
    return g_formatSettings;
}

void SetFormatSettings(const TFormatSettings& settings)
{
    g_formatSettings = settings;
    ++g_formatSettingsVersion;
}

std::uint64_t FormatSettingsVersion()
{
    return g_formatSettingsVersion;
}
