/*
 * Percent-encodes text as UTF-8 for a URL, leaving only ASCII letters and digits bare. Text with
 * any byte of 0x80 or above is first converted from the 8-bit code page through Qt.
 */
#include "netpack/url_encoding.h"

#include "platform/code_page.h"

#include <QByteArray>
#include <algorithm>

namespace {

bool IsAsciiAlphaNumeric(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

template <typename TBytes>
std::string PercentEncode(const TBytes& utf8)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    // Each input byte yields at most three output bytes, so the buffer is sized once and trimmed
    // afterwards.
    std::string encoded(size_t(utf8.size()) * 3, '\0');
    size_t written = 0;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsAsciiAlphaNumeric(byte)) {
            encoded[written++] = ch;
        } else {
            encoded[written++] = '%';
            encoded[written++] = kHexDigits[byte >> 4];
            // Example: a space, 0x20, becomes "%20".
            encoded[written++] = kHexDigits[byte & 0x0F];
        }
    }
    encoded.resize(written);
    return encoded;
}

} // namespace

std::string UrlEncodeUtf8(const std::string& ansiText)
{
    // ASCII text is its own UTF-8.
    const bool ascii = std::all_of(ansiText.begin(), ansiText.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    return ascii ? PercentEncode(ansiText) : PercentEncode(AnsiToQString(ansiText).toUtf8());
}
