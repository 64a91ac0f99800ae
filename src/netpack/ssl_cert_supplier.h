#pragma once

#include <QObject>

// A component that supplies server certificates; a server may be given one.
class TSslCertSupplier : public QObject
{
    Q_OBJECT

public:
    explicit TSslCertSupplier(QObject* owner = nullptr) : QObject(owner) {}
};
