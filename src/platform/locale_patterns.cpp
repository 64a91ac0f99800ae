/*
 * Translates a locale's strftime date and time patterns into the program's pattern language.
 * Tokenize splits a pattern into field and literal tokens, expanding composite conversions and %x,
 * %X and %r inline. FindSeparator picks the separator from the literal that follows a field.
 * Render writes the tokens out again, with that separator as "/" or ":" and the other special
 * characters quoted. The short time drops the seconds, and the long date is one of two fixed
 * patterns, chosen by field order.
 */
#include "platform/locale_patterns.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

enum class FieldKind
{
    Day,
    Month,
    Year,
    Hour,
    Minute,
    Second,
    AmPm,
    Literal
};

struct PatternToken
{
    // Kind decides whether Render copies Text as a specifier or treats its first character as
    // literal text.
    FieldKind Kind = FieldKind::Literal;
    std::string Text; // the specifier in our language, or the literal character
};

// Holds references to the caller's strings, so it must not outlive them; TranslateLocalePatterns
// keeps it local.
struct PosixFormats
{
    const std::string& Date;
    const std::string& Time;
    const std::string& TimeAmPm;
};

// Nested conversions (%x inside %c and the like) are bounded, whatever a locale holds.
constexpr int kMaxNesting = 3;

// A separator must be punctuation other than '%' and other than the two quote characters that
// Render uses for quoting.
bool IsSeparatorCandidate(char ch)
{
    return std::ispunct(static_cast<unsigned char>(ch)) != 0 && ch != '%' && ch != '"' && ch != '\'';
}

void Tokenize(const std::string& posix, const PosixFormats& formats, std::vector<PatternToken>& tokens,
              int nesting)
{
    // A locale whose D_FMT contains %x would otherwise recurse forever. Past three levels, the
    // inner conversion adds no tokens.
    if (nesting > kMaxNesting) {
        return;
    }
    const auto field = [&tokens](FieldKind kind, const char* text) { tokens.push_back({kind, text}); };
    // Expansion appends to the same token list, so "%T" adds hh, ":", nn, ":", ss in place.
    const auto nested = [&](const std::string& inner) { Tokenize(inner, formats, tokens, nesting + 1); };
    for (size_t pos = 0; pos < posix.size(); ++pos) {
        if (posix[pos] != '%') {
            tokens.push_back({FieldKind::Literal, std::string(1, posix[pos])});
            continue;
        }
        // "%Ey" reads as "%y" and gives yy. A lone '%' or "%E" at the end of the pattern stops
        // tokenizing and is dropped.
        if (++pos < posix.size() && (posix[pos] == 'E' || posix[pos] == 'O')) {
            ++pos; // alternative forms read as the plain ones
        }
        if (pos >= posix.size()) {
            return;
        }
        switch (posix[pos]) {
        case 'a':
            field(FieldKind::Day, "ddd");
            break;
        case 'A':
            field(FieldKind::Day, "dddd");
            break;
        case 'd':
            field(FieldKind::Day, "dd");
            break;
        case 'e':
            field(FieldKind::Day, "d");
            break;
        case 'b':
        case 'h':
            field(FieldKind::Month, "mmm");
            break;
        case 'B':
            field(FieldKind::Month, "mmmm");
            break;
        case 'm':
            field(FieldKind::Month, "mm");
            break;
        case 'y':
            field(FieldKind::Year, "yy");
            break;
        case 'Y':
            field(FieldKind::Year, "yyyy");
            break;
        case 'H':
        // The 12-hour and 24-hour conversions map to the same specifiers. Only a %p or %P in the
        // pattern adds the ampm field.
        case 'I':
            field(FieldKind::Hour, "hh");
            break;
        case 'k':
        case 'l':
            field(FieldKind::Hour, "h");
            break;
        case 'M':
            field(FieldKind::Minute, "nn");
            break;
        case 'S':
            field(FieldKind::Second, "ss");
            break;
        case 'p':
        case 'P':
            field(FieldKind::AmPm, "ampm");
            break;
        case 'T':
            nested("%H:%M:%S");
            break;
        case 'R':
            nested("%H:%M");
            break;
        case 'D':
            nested("%m/%d/%y");
            break;
        case 'F':
            nested("%Y-%m-%d");
            break;
        case 'x':
            // %x expands to the locale's D_FMT even when met inside D_FMT itself, which the
            // nesting bound stops.
            nested(formats.Date);
            break;
        case 'X':
            nested(formats.Time);
            break;
        case 'r':
            nested(formats.TimeAmPm);
            break;
        case 'n':
        case 't':
            tokens.push_back({FieldKind::Literal, " "});
            break;
        case '%':
            tokens.push_back({FieldKind::Literal, "%"});
            break;
        default:
            // A dropped field leaves the blanks around it as literals; Render trims them at the
            // ends.
            break; // fields we have no letter for (zone, week number...) are left out
        }
    }
}

// The first punctuation right after one of the given fields, else the fallback.
char FindSeparator(const std::vector<PatternToken>& tokens, bool dateFields, char fallback)
{
    // Starts at 1 because each literal is judged by the token before it. In "%d.%m.%Y" the '.'
    // after dd becomes the date separator. In "%d %B %Y" the blank is not punctuation, so the
    // fallback '/' stays. Seconds never count, so in "%H:%M:%S" the ':' after hh is the one found.
    for (size_t i = 1; i < tokens.size(); ++i) {
        const FieldKind before = tokens[i - 1].Kind;
        const bool isDate =
            before == FieldKind::Day || before == FieldKind::Month || before == FieldKind::Year;
        const bool isTime = before == FieldKind::Hour || before == FieldKind::Minute;
        if (tokens[i].Kind == FieldKind::Literal && (dateFields ? isDate : isTime) &&
            IsSeparatorCandidate(tokens[i].Text[0])) {
            return tokens[i].Text[0];
        }
    }
    return fallback;
}

// Literal letters and the characters our language reads as specifiers go inside quotes.
std::string Render(const std::vector<PatternToken>& tokens, char separator, char placeholder)
{
    std::string pattern;
    for (const PatternToken& token : tokens) {
        // Text is never empty, because every token pushed by Tokenize has at least one character.
        const char ch = token.Text[0];
        if (token.Kind != FieldKind::Literal) {
            pattern += token.Text;
        } else if (ch == separator) {
            pattern += placeholder;
        } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '/' || ch == ':' || ch == '\'') {
            // A literal letter such as "h" becomes "\"h\"", so that it is not read as a specifier.
            // A double quote is wrapped in apostrophes instead.
            pattern += '"' + token.Text + '"';
        } else if (ch == '"') {
            pattern += "'\"'";
        } else {
            pattern += token.Text;
        }
    }
    // Blanks that stood beside a field we leave out (a zone name) would dangle at the ends.
    const size_t first = pattern.find_first_not_of(' ');
    // "%H:%M %Z" tokenizes to "hh:nn " and is trimmed to "hh:nn". A pattern of blanks alone gives
    // an empty string.
    return first == std::string::npos ? std::string()
                                      : pattern.substr(first, pattern.find_last_not_of(' ') - first + 1);
}

// Takes the tokens by value, so the caller's list stays intact for the long time. Removes only the
// first seconds field, with the punctuation literal right before it: "hh:nn:ss" becomes "hh:nn".
std::vector<PatternToken> WithoutSeconds(std::vector<PatternToken> tokens)
{
    const auto seconds = std::find_if(tokens.begin(), tokens.end(), [](const PatternToken& token) {
        return token.Kind == FieldKind::Second;
    });
    if (seconds == tokens.end()) {
        return tokens;
    }
    auto first = seconds;
    if (first != tokens.begin() && std::prev(first)->Kind == FieldKind::Literal &&
        IsSeparatorCandidate(std::prev(first)->Text[0])) {
        --first;
    }
    tokens.erase(first, std::next(seconds));
    return tokens;
}

// The locale names no long date; the month is spelled, first when the short date puts it first.
std::string LongDateFrom(const std::vector<PatternToken>& tokens)
{
    const auto first = std::find_if(tokens.begin(), tokens.end(), [](const PatternToken& token) {
        return token.Kind == FieldKind::Day || token.Kind == FieldKind::Month ||
               token.Kind == FieldKind::Year;
    });
    // "%m/%d/%y" puts the month first and gives "dddd, mmmm d, yyyy". "%d.%m.%Y" gives "dddd, d
    // mmmm yyyy". A pattern with no date field also gets the day-first form.
    const bool monthFirst = first != tokens.end() && first->Kind == FieldKind::Month;
    return monthFirst ? "dddd, mmmm d, yyyy" : "dddd, d mmmm yyyy";
}

} // namespace

TLocalePatterns TranslateLocalePatterns(const std::string& dateFormat, const std::string& timeFormat,
                                        const std::string& timeFormatAmPm)
{
    const PosixFormats formats{dateFormat, timeFormat, timeFormatAmPm};
    std::vector<PatternToken> dateTokens;
    std::vector<PatternToken> timeTokens;
    Tokenize(dateFormat, formats, dateTokens, 0);
    // Only D_FMT and T_FMT are tokenized at the top level; T_FMT_AMPM is read only where a pattern
    // contains %r.
    Tokenize(timeFormat, formats, timeTokens, 0);

    TLocalePatterns patterns;
    // The separators are found before rendering, because Render replaces each occurrence of the
    // separator with its placeholder.
    patterns.DateSeparator = FindSeparator(dateTokens, true, patterns.DateSeparator);
    patterns.TimeSeparator = FindSeparator(timeTokens, false, patterns.TimeSeparator);
    // An empty token list leaves the formats empty, which ReadLocaleFormats takes as a reason to
    // keep its defaults.
    if (!dateTokens.empty()) {
        patterns.ShortDateFormat = Render(dateTokens, patterns.DateSeparator, '/');
        patterns.LongDateFormat = LongDateFrom(dateTokens);
    }
    if (!timeTokens.empty()) {
        patterns.LongTimeFormat = Render(timeTokens, patterns.TimeSeparator, ':');
        // The short time is derived from the locale's one time pattern: T_FMT "%H:%M:%S" gives
        // long "hh:nn:ss" and short "hh:nn".
        patterns.ShortTimeFormat = Render(WithoutSeconds(timeTokens), patterns.TimeSeparator, ':');
    }
    return patterns;
}
