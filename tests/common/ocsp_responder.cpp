/*
 * Collects each connection's bytes until a whole POST body is in, writes the body to a numbered
 * request file, and runs openssl ocsp against index.txt. The response file is sent back when that
 * process finishes. While held, finished requests queue in waiting and are answered on release.
 * Each process is parented to the server, so the destructor can find and kill those still running.
 */
#include "ocsp_responder.h"

#include "test_certs.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

std::string serialText(long serial)
{
    // %04lX pads to at least four uppercase hex digits, so serial 26 gives 001A.
    char text[32];
    std::snprintf(text, sizeof text, "%04lX", serial);
    return text;
}

} // namespace

OcspResponder::OcspResponder(std::string where) : folder(std::move(where))
{
    // An empty index exists before any status is set.
    std::ofstream(folder + "/index.txt");
    // Port 0 lets the system pick a free port, which url() reads back.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            pending.push_back({socket, {}});
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { take(socket); });
        }
    });
}

OcspResponder::~OcspResponder()
{
    server.close();
    for (QProcess* process : server.findChildren<QProcess*>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(5000);
    }
}

std::string OcspResponder::url() const
{
    return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/";
}

void OcspResponder::setStatus(long serial, bool revoked)
{
    // One line per certificate: state, expiry, revocation time, serial, file, subject.
    const std::string line = std::string(revoked ? "R" : "V") + "\t301231235959Z\t" +
                             (revoked ? "240101000000Z" : "") + "\t" + serialText(serial) +
                             "\tunknown\t/CN=localhost\n";
    // Truncating keeps only the latest entry, so setting two serials leaves only the second.
    std::ofstream(folder + "/index.txt", std::ios::trunc) << line;
}

void OcspResponder::hold(bool value)
{
    held = value;
    if (held) {
        return;
    }
    // Clearing after the move leaves waiting in a known empty state, since a moved-from vector is
    // only guaranteed to be valid.
    const auto released = std::move(waiting);
    waiting.clear();
    for (const auto& [socket, request] : released) {
        answer(socket, request);
    }
}

void OcspResponder::take(QTcpSocket* socket)
{
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [socket](const Pending& entry) { return entry.socket == socket; });
    // A socket whose request was already taken is no longer in pending, so further reads on it are
    // ignored.
    if (found == pending.end()) {
        return;
    }
    const QByteArray bytes = socket->readAll();
    found->received.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::size_t headerEnd = found->received.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        return;
    }
    const std::string head = found->received.substr(0, headerEnd);
    const std::size_t lengthAt = head.find("Content-Length: ");
    // Offset 16 is the length of "Content-Length: "; without that header, the body is taken as
    // empty.
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 16));
    // Waits for the header, the four-byte blank line and the whole body; with headerEnd 100 and
    // length 50, 154 bytes are needed.
    if (found->received.size() < headerEnd + 4 + length) {
        return;
    }
    const std::string request = found->received.substr(headerEnd + 4, length);
    header = head;
    ++taken;
    pending.erase(found);
    if (held) {
        waiting.emplace_back(socket, request);
    } else {
        answer(socket, request);
    }
}

void OcspResponder::answer(QTcpSocket* socket, const std::string& request)
{
    // A running count gives each exchange its own file names, so overlapping requests do not
    // overwrite each other.
    const std::string number = std::to_string(++answers);
    const std::string requestFile = folder + "/request-" + number + ".der";
    const std::string responseFile = folder + "/response-" + number + ".der";
    std::ofstream(requestFile, std::ios::binary) << request;
    auto* process = new QProcess(&server);
    // The response file is read only once openssl has exited.
    QObject::connect(process, &QProcess::finished, [socket, process, responseFile] {
        QFile file(QString::fromStdString(responseFile));
        file.open(QIODevice::ReadOnly);
        const QByteArray body = file.readAll();
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
        process->deleteLater();
    });
    const TestCertificates& pki = TestPki();
    process->start("openssl",
                   {"ocsp", "-index", QString::fromStdString(folder + "/index.txt"), "-CA",
                    QString::fromStdString(pki.cert("ca")), "-rsigner",
                    QString::fromStdString(pki.cert("ca")), "-rkey", QString::fromStdString(pki.key("ca")),
                    "-reqin", QString::fromStdString(requestFile), "-respout",
                    QString::fromStdString(responseFile), "-nmin", "60"});
}
