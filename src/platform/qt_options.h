#pragma once

#include <QStringList>

// The command line without the options that Qt's application objects take for themselves, as Qt's
// documentation lists them (-platform, -display, -style, -session, -reverse, -qwindowtitle ...), each
// with its value where it takes one, in the "-name" and "--name" forms that Qt reads alike. The first
// argument, the program's name, stays. An option that takes a value but stands last, without one, stays.
QStringList WithoutQtOptions(const QStringList& arguments);
