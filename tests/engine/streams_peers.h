#pragma once

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Peers of the engine's channels, all on loopback ports of the system's choosing.

// A port that was free a moment ago, for channels that listen themselves.
inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Collects every datagram sent to it.
class TUdpReceiver
{
public:
    explicit TUdpReceiver(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        socket.bind(address, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                const QByteArray data = socket.receiveDatagram().data();
                Datagrams.emplace_back(data.constData(), static_cast<std::size_t>(data.size()));
            }
        });
    }

    std::string Port() const { return std::to_string(socket.localPort()); }

    std::vector<std::string> Datagrams;

private:
    QUdpSocket socket;
};

// A listener on loopback that accepts nothing by itself: connections wait in its queue, and what they send
// fills the system's buffers. A receive window given is the one its connections get.
class TIdleListener
{
public:
    explicit TIdleListener(int receiveWindow = 0)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveWindow > 0) {
            ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~TIdleListener() { ::close(listener); }
    TIdleListener(const TIdleListener&) = delete;
    TIdleListener& operator=(const TIdleListener&) = delete;

    // 0 when it could not listen.
    std::uint16_t Port() const { return port; }
    int Descriptor() const { return listener; }

private:
    int listener = -1;
    std::uint16_t port = 0;
};

// One accepted connection and what came over it.
struct TPeerConnection
{
    QTcpSocket* Socket = nullptr;
    std::string Received;
    bool Closed = false;
};

// A TCP server that keeps what each connection sends, in the order the connections came.
class TTcpPeerServer
{
public:
    TTcpPeerServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                Connections.push_back({socket, {}, false});
                TPeerConnection& connection = Connections.back();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, &connection] {
                    const QByteArray data = connection.Socket->readAll();
                    connection.Received.append(data.constData(), static_cast<std::size_t>(data.size()));
                    if (OnData) {
                        OnData(connection);
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected,
                                 [&connection] { connection.Closed = true; });
            }
        });
    }

    std::string Port() const { return std::to_string(server.serverPort()); }

    // The lines of a connection, cut at CR LF.
    static std::vector<std::string> Lines(const TPeerConnection& connection)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end = 0; (end = connection.Received.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(connection.Received.substr(start, end - start));
        }
        return lines;
    }

    std::deque<TPeerConnection> Connections; // a deque keeps the connections in place as it grows
    std::function<void(TPeerConnection&)> OnData;

private:
    QTcpServer server;
};

// Answers every complete HTTP request with the given response; an empty response answers nothing. A server
// that closes after each answer ends the connection once it has answered. Keeps each request as it arrived,
// per connection.
class THttpResponder
{
public:
    explicit THttpResponder(std::string response, bool closesAfterEachAnswer = false)
        : response(std::move(response)), closesAfterEachAnswer(closesAfterEachAnswer)
    {
        server.OnData = [this](TPeerConnection& connection) { TakeRequests(connection); };
    }

    std::string Port() const { return server.Port(); }
    const std::deque<TPeerConnection>& Connections() const { return server.Connections; }

    // Requests of all connections, with the connection each came over.
    std::vector<std::pair<std::size_t, std::string>> Requests;

private:
    void TakeRequests(TPeerConnection& connection)
    {
        std::size_t index = 0;
        while (&server.Connections[index] != &connection) {
            ++index;
        }
        for (;;) {
            const std::size_t headerEnd = connection.Received.find("\r\n\r\n");
            if (headerEnd == std::string::npos) {
                return;
            }
            std::size_t length = headerEnd + 4;
            const std::size_t key = connection.Received.find("Content-Length: ");
            if (key != std::string::npos && key < headerEnd) {
                length += std::stoul(connection.Received.substr(key + 16));
            }
            if (connection.Received.size() < length) {
                return;
            }
            Requests.emplace_back(index, connection.Received.substr(0, length));
            connection.Received.erase(0, length);
            if (!response.empty()) {
                connection.Socket->write(response.data(), static_cast<qint64>(response.size()));
                if (closesAfterEachAnswer) {
                    connection.Socket->disconnectFromHost();
                    return;
                }
            }
        }
    }

    std::string response;
    bool closesAfterEachAnswer = false;
    TTcpPeerServer server;
};

// A TCP peer on loopback with a small receive window: it takes one connection and reads nothing until
// Go, then reads it to its end on a thread of its own, a piece at a time.
class TSlowReader
{
public:
    TSlowReader()
    {
        thread_ = std::thread([this] { Read(); });
    }

    ~TSlowReader()
    {
        quit_ = true;
        Go();
        thread_.join();
    }

    std::uint16_t Port() const { return listener_.Port(); }

    void Go()
    {
        {
            const std::lock_guard lock(mutex_);
            go_ = true;
        }
        goSignal_.notify_one();
    }

    // Waits for the reading to end; true when it ended at the connection's orderly end.
    bool Finish()
    {
        thread_.join();
        thread_ = std::thread([] {});
        return orderlyEnd_;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end = 0; (end = received_.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(received_.substr(start, end - start));
        }
        return lines;
    }

private:
    void Read()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int connection = -1;
        while (connection < 0 && !quit_ && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{listener_.Descriptor(), POLLIN, 0};
            if (::poll(&entry, 1, 50) == 1) {
                connection = ::accept4(listener_.Descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        {
            std::unique_lock lock(mutex_);
            goSignal_.wait_until(lock, deadline, [this] { return go_; });
        }
        std::vector<char> piece(65536);
        while (connection >= 0 && !quit_ && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 50) != 1) {
                continue;
            }
            const ssize_t count = ::recv(connection, piece.data(), piece.size(), 0);
            if (count <= 0) {
                orderlyEnd_ = count == 0;
                break;
            }
            received_.append(piece.data(), static_cast<std::size_t>(count));
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the pace of a slow peer
        }
        if (connection >= 0) {
            ::close(connection);
        }
    }

    const TIdleListener listener_{4096}; // a small window
    std::mutex mutex_;
    std::condition_variable goSignal_;
    bool go_ = false;
    std::atomic<bool> quit_ = false;
    bool orderlyEnd_ = false;
    std::string received_;
    std::thread thread_;
};
