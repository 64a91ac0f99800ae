#pragma once

#include <QTcpSocket>
#include <openssl/types.h>
#include <string>

// A TLS end in the test's own thread over a Qt socket, through memory buffers: it can send its close
// notification and keep the connection open, as TLS libraries do while they wait for the other's, and it
// sees every record that comes after. After its notification it either throws away what comes until the
// other's, as a two-way shutdown does, or reads on.
class TlsMemoryPeer
{
public:
    // The server end presents the test PKI's "server" certificate; the client end verifies nothing. Both
    // speak only the TLS version given (TLS1_2_VERSION, TLS1_3_VERSION).
    TlsMemoryPeer(QTcpSocket& socket, bool server, int version);
    ~TlsMemoryPeer();
    TlsMemoryPeer(const TlsMemoryPeer&) = delete;
    TlsMemoryPeer& operator=(const TlsMemoryPeer&) = delete;

    bool Established() const;
    // The lines (LF-ended) read: before this end's close notification, and after it when it reads on.
    int LinesRead() const { return linesRead; }
    int LinesReadAfterCloseNotify() const { return linesReadAfterCloseNotify; }
    // Reads nothing more, from the connection either, until ReadOn.
    void Stall();
    // Sends the data given, if any, and the close notification in one write; the connection stays open.
    // Until ReadOn, this end then reads only for the other's notification.
    void SendCloseNotify(const std::string& dataBefore = {});
    // Reads again, the data that still comes after its own close notification included.
    void ReadOn();
    bool CloseNotifyBack() const { return closeNotifyBack; }
    // The library refused application data that came after this end's close notification.
    bool DataAfterCloseNotify() const { return dataAfterCloseNotify; }
    // Application data in one record with one of its bytes flipped, so that its check fails.
    void SendBadRecord(const std::string& text);

private:
    void take();
    void readLines();
    void flush();

    QTcpSocket& socket;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* incoming = nullptr; // owned by ssl
    BIO* outgoing = nullptr; // owned by ssl
    int linesRead = 0;
    int linesReadAfterCloseNotify = 0;
    bool stalled = false;
    bool readingOn = false;
    bool closeNotifySent = false;
    bool closeNotifyBack = false;
    bool dataAfterCloseNotify = false;
};
