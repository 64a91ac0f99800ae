#pragma once

#include "test_certs.h"

#include <QTemporaryDir>
#include <memory>

// Certificates made once for every test of a program, in a folder removed at the end.
inline const TestCertificates& TestPki()
{
    static QTemporaryDir folder;
    static const TestCertificates certificates(folder.path().toStdString());
    return certificates;
}
