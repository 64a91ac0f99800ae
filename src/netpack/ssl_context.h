#pragma once

#include "netpack/net_logger.h"
#include "netpack/ssl_security.h"

#include <QObject>

// The TLS settings of client sockets. It holds no TLS library object until TLS is first used, so a
// session that never uses TLS pays nothing for it.
class TSslContext : public QObject
{
    Q_OBJECT

public:
    explicit TSslContext(QObject* owner = nullptr) : QObject(owner) {}

    TSslCliSecurity SslCliSecurity = sslCliSecTls12;
    TNetLogger* NetLogger = nullptr;
};
