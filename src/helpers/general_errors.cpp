/*
 * Turns the current errno into text: the system message, trimmed, then the code in brackets.
 */
#include "helpers/general.h"
#include "platform/code_page.h"

#include <cerrno>
#include <cstring>

std::string LastErrorText()
{
    const int code = errno;
    char buffer[256] = {};
    std::string message = QStringToAnsi(QString::fromLocal8Bit(strerror_r(code, buffer, sizeof(buffer))));
    // Drops trailing blanks, control characters and periods so the bracketed code follows the last
    // word.
    while (!message.empty() && (static_cast<unsigned char>(message.back()) <= 32 || message.back() == '.')) {
        message.pop_back();
    }
    return message + " [" + IntToGroupedStr(code) + "]";
}
