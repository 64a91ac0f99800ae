#pragma once

#include "netpack/net_logger.h"
#include "netpack/tick_triggers.h"

#include <QObject>
#include <openssl/types.h>
#include <string>

class TOcspQuery;

// Staples the OCSP response about a TLS port's certificate to every handshake that asks for it. The
// response comes from the responder that the certificate names, asked in the background when the
// stapling starts and again once the response has lived half of its keeping time; a handshake never waits
// for it, and goes without a staple while none is kept.
//
// A response is kept until 5 minutes before its next update (half-way to it when less than 10 minutes
// are left), or for an hour when it names none. A failed question is asked again a minute later at the
// earliest. Both are timed with the tick triggers, so tests move them with the trigger clock.
class TOcspStapler : public QObject
{
    Q_OBJECT

public:
    // Hooks into the server context, whose certificate it staples for; holds a reference to the context.
    // Its lines go to the logger with sender as their sender and name ("Host #0") in front.
    TOcspStapler(SSL_CTX* ctx, std::string name, TNetLogger* logger, QObject* sender);
    ~TOcspStapler() override;
    TOcspStapler(const TOcspStapler&) = delete;
    TOcspStapler& operator=(const TOcspStapler&) = delete;

    // Asks for the first response; a certificate that names no responder, or whose issuer is unknown, is
    // reported and never stapled.
    void Start();

private:
    static int statusCallback(SSL* ssl, void* stapler);
    int staple(SSL* ssl);
    void ask();
    void answered(TOcspQuery* answer);
    void log(TLogOption option, const std::string& line) const;

    SSL_CTX* ctx = nullptr;
    X509* issuer = nullptr;
    std::string name;
    TNetLogger* logger = nullptr;
    QObject* sender = nullptr;
    TOcspQuery* query = nullptr;
    std::string response;
    TTickTrigger askTrg = TriggerDisabled;
    TTickTrigger dropTrg = TriggerImmediate;
};
