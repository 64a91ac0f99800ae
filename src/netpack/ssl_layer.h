#pragma once

#include "netpack/ssl_security.h"
#include "netpack/ssl_types.h"

#include <cstdint>
#include <string>
#include <vector>

class QAbstractSocket;
class TSslSocket;

// One certificate as the peer verification reported it, with the first result it reported for it.
struct TSslChainCert
{
    X509* Cert = nullptr;
    int FirstVerifyResult = 0;
};

// The TLS session of one socket. The library works on two memory buffers; ciphertext is moved between
// them and the socket's connection here, plaintext goes to and from the socket's owner.
class TSslLayer
{
public:
    TSslLayer(TSslSocket& socket, QAbstractSocket& transport, SSL_CTX* ctx, TSslMode mode,
              const std::string& serverName);
    ~TSslLayer();
    TSslLayer(const TSslLayer&) = delete;
    TSslLayer& operator=(const TSslLayer&) = delete;

    // Starts the handshake; its end is raised as the socket's handshake-done event.
    void StartHandshake();
    // Takes the ciphertext that has arrived on with a running handshake.
    void ContinueHandshake();
    bool Handshaking() const { return handshaking; }
    bool Established() const { return established; }

    // Plaintext received, up to size bytes; 0 when none is complete yet or the peer has ended the
    // session (the socket then closes), -1 after a fatal error.
    int Read(char* buffer, int size);
    // Called before the lines of a send time: decrypts every record that has arrived into a buffer of its
    // own, which Read gives out first, so that a close notification of the peer's is seen whatever data
    // comes ahead of it, before a line goes after it. False when the session takes no more lines.
    bool TakesLines();
    // Encrypts the bytes and queues them on the connection; their count, or -1.
    int Write(const char* data, int size);
    // Bytes still to go through Read: decrypted, buffered or waiting on the connection.
    std::int64_t PendingBytes() const;
    // Sends the close notification of an established session; a handshake under way is abandoned.
    void Shutdown();
    // The connection ended: a handshake under way has failed.
    void TransportClosed();
    // The handshake ran out of time: one still under way has failed.
    void HandshakeTimedOut();
    // The owner's verdict on a successful handshake. An accepted session stays resumable however its
    // connection ends, unless its records fail; a refused one is never resumed.
    void SessionJudged(bool accepted);

    // Facts of the handshake, valid from its end until the socket closes.
    const std::string& ResultText() const { return resultText; }
    bool SessionReused() const;
    X509* PeerCert() const;
    // The server's certificate's result after the whole verification.
    long VerifyResult() const;
    // The certificate name that matched the server name, empty when none did.
    std::string MatchedName() const;
    const std::vector<TSslChainCert>& VerifyChain() const { return chain; }
    // Every error the verification reported, in its order.
    const std::vector<int>& VerifyErrors() const { return verifyErrors; }
    // The certificates the peer sent, its own first.
    std::vector<X509*> PresentedChain() const;
    // The stapled OCSP response (DER) and its response status, -1 without one.
    std::string StapledOcsp() const;
    int StapledOcspStatus() const;

    static int VerifyCallback(int ok, X509_STORE_CTX* store);
    static int NewSessionCallback(SSL* ssl, SSL_SESSION* session);

private:
    static TSslLayer* of(SSL* ssl);
    // Decrypts plaintext, taking in the ciphertext in Qt's buffer as it needs.
    int readRecords(char* buffer, int size);
    // False when Qt's buffer held nothing.
    bool pullCiphertext();
    // Takes in what the system holds beyond Qt's buffer; false when nothing came. A failure that this read
    // takes from the system is handed to the socket, since Qt will never see it.
    bool pullFromSystem();
    // Decrypts every record that has arrived into readAhead.
    void readAheadArrived();
    void recordFailed(const std::string& failure);
    void flushCiphertext();
    void stepHandshake();
    void finishHandshake(std::uint16_t error);
    void reportResumedSession();
    void failHandshake(const std::string& reason);
    int peerVerified(int ok, X509_STORE_CTX* store);
    void clearChain();

    TSslSocket& socket;
    QAbstractSocket& transport;
    SSL* ssl = nullptr;
    BIO* readBio = nullptr;  // owned by ssl
    BIO* writeBio = nullptr; // owned by ssl
    TSslMode mode;
    std::string serverName;
    bool handshaking = false;
    bool established = false;
    bool failed = false;
    bool sessionAccepted = false;
    std::string resultText;
    std::vector<TSslChainCert> chain;
    std::vector<int> verifyErrors;
    // Plaintext decrypted before the owner asked for it, given out from readAheadFrom on.
    std::string readAhead;
    std::size_t readAheadFrom = 0;
};
