#include "netpack/url_encoding.h"

#include "platform/code_page.h"

#include <QByteArray>

namespace {

bool IsAsciiAlphaNumeric(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

} // namespace

std::string UrlEncodeUtf8(const std::string& ansiText)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = AnsiToQString(ansiText).toUtf8();
    std::string encoded(size_t(utf8.size()) * 3, '\0');
    size_t written = 0;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsAsciiAlphaNumeric(byte)) {
            encoded[written++] = ch;
        } else {
            encoded[written++] = '%';
            encoded[written++] = kHexDigits[byte >> 4];
            encoded[written++] = kHexDigits[byte & 0x0F];
        }
    }
    encoded.resize(written);
    return encoded;
}
