#pragma once

#include "netpack/net_logger.h"
#include "netpack/ocsp_hold_back.h"
#include "netpack/ocsp_status.h"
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
// A response is kept until 5 minutes before it runs out (half-way to that when less than 10 minutes are
// left) and never stapled past it; an answer older than the one kept is not taken. A failed question is
// held back a minute, longer when it fails again. The response is checked against the certificate's
// issuer, as the port's certificate files hold it. Keeping and asking are timed with the tick triggers,
// freshness with the OCSP clock, so tests move both.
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
    // Why the answer is not taken; empty when it is.
    std::string refusal(const TOcspStatus& status) const;
    void log(TLogOption option, const std::string& line) const;

    SSL_CTX* ctx = nullptr;
    X509* issuer = nullptr;
    // Trusts the issuer alone, so its answers verify whether or not a CA bundle names it.
    X509_STORE* issuerStore = nullptr;
    std::string name;
    TNetLogger* logger = nullptr;
    QObject* sender = nullptr;
    TOcspQuery* query = nullptr;
    std::string response;
    TOcspStatus kept;
    TTickTrigger askTrg = TriggerDisabled;
    TTickTrigger dropTrg = TriggerImmediate;
    TOcspHoldBack holdBack;
    std::string holdBackKey;
};
