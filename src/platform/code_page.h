#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// The program's 8-bit text is Windows-1252; Qt's is UTF-16. These two are the only crossing points.
QString AnsiToQString(const std::string& text);
std::string QStringToAnsi(const QString& text);

// A file name in the file system's own encoding, for the system's file calls.
QByteArray NativeFileName(const std::string& name);
