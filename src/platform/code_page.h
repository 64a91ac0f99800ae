#pragma once

#include <QString>

#include <string>

// The program's 8-bit text is Windows-1252; Qt's is UTF-16. These two are the only crossing points.
QString AnsiToQString(const std::string& text);
std::string QStringToAnsi(const QString& text);
