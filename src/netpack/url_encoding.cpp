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
    std::string encoded;
    encoded.reserve(size_t(utf8.size()) * 3);
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsAsciiAlphaNumeric(byte)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}
