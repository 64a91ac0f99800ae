#pragma once

#include <QTcpServer>
#include <string>
#include <vector>

class QProcess;
class QTcpSocket;

// An OCSP responder of the test CA on 127.0.0.1: it takes each HTTP POST itself and has "openssl ocsp"
// answer the request from an index of certificate statuses that the test sets. Answers may be held back.
class OcspResponder
{
public:
    // Writes its files into the folder given.
    explicit OcspResponder(std::string folder);
    ~OcspResponder();
    OcspResponder(const OcspResponder&) = delete;
    OcspResponder& operator=(const OcspResponder&) = delete;

    // "http://127.0.0.1:<port>/"
    std::string url() const;
    // The status of the certificate with this serial number: good, or revoked an hour ago.
    void setStatus(long serial, bool revoked);
    // While held, requests are taken but not answered; releasing answers those waiting.
    void hold(bool held);
    int requests() const { return taken; }
    // The HTTP header of the last request.
    const std::string& lastHeader() const { return header; }

private:
    struct Pending
    {
        QTcpSocket* socket = nullptr;
        std::string received;
    };

    void take(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const std::string& request);

    std::string folder;
    QTcpServer server;
    std::vector<Pending> pending;
    std::vector<std::pair<QTcpSocket*, std::string>> waiting;
    bool held = false;
    int taken = 0;
    int answers = 0;
    std::string header;
};
