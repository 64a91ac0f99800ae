/*
 * Serves one fixed HTTP reply on a free loopback port. Each accepted connection is counted; when
 * data arrives on it, the data is drained, the current reply is written and the connection is
 * closed. The reply is a 500 status until answerWith or failWith replaces it, and a replacement
 * affects only later reads.
 */
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <string>

// An HTTP server on 127.0.0.1 that answers every request with the reply it holds, then closes.
class FixedHttpResponder
{
public:
    FixedHttpResponder()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several connections, so all pending ones are
            // taken.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++taken;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    socket->readAll();
                    socket->write(reply.data(), static_cast<qint64>(reply.size()));
                    socket->disconnectFromHost();
                });
            }
        });
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/"; }
    // A "200" answer carrying the DER response.
    void answerWith(const std::string& der)
    {
        reply = "HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: " +
                std::to_string(der.size()) + "\r\n\r\n" + der;
    }
    // Appends only the blank line that ends the header, so the reply has no body.
    void failWith(const std::string& statusLine) { reply = statusLine + "\r\n\r\n"; }
    int requests() const { return taken; }

private:
    QTcpServer server;
    std::string reply = "HTTP/1.0 500 Internal Error\r\n\r\n";
    int taken = 0;
};
