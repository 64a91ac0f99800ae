#include "platform/utf8_text.h"

#include <QStringDecoder>
#include <algorithm>

bool IsUtf8Text(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return false;
    }
    // Qt's decoder refuses what is no UTF-8: overlong forms, surrogates, sequences cut short.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}
