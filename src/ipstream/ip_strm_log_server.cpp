#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "ipstream/ip_strm_log.h"

void TIpStrmLog::SrvClientCreate(TSslSocketServer* /*server*/, TSocketClient* client)
{
    client->Counter.SetConnected();
    client->OnLinesDropped = [this](TSslSocket* sender, std::int64_t lines, const std::string& reason) {
        SocketLinesDropped(sender, lines, reason);
    };
    client->OnSslFailed = [this](TSslSocket* sender, const std::string& failure, const std::string& reason) {
        SocketSslFailed(sender, failure, reason);
    };
}

void TIpStrmLog::SrvClientConnect(TSslSocketServer* server, TSocketClient* client, std::uint16_t /*error*/)
{
    const int number = server->ClientCount() - 1;
    if (number < 0 || number >= chanCount) {
        // Beyond the limit the server refuses the client: its disconnection has begun, and it must not
        // pass for the live client that holds number 0.
        client->Tag = -1;
        return;
    }
    TStrmChanInfo& info = entry(number);
    info.LocalAddr = client->GetLocalAddr();
    info.LocalPort = client->GetLocalPort();
    client->RaiseReceiveBuffer(RcvBufSize);
    client->RaiseSendBuffer(SndBufSize);
    const std::string endpoint = HostPortText(client->PeerAddr, client->PeerPort);
    if (ForceSsl) {
        SetLogState(number, logstateHandshake);
        reportInfo(number, " Starting SSL Handshake from Address " + endpoint);
    } else {
        reportInfo(number, " Client Connected from Address " + endpoint);
        SetLogState(number, logstateOK);
    }
    // The client carries the entry its start was recorded in, so that the renumbering takes it along.
    client->Tag = number;
    client->OnDataAvailable = [this](TSslSocket* sender, std::uint16_t code) {
        SocketDataAvailable(sender, code);
    };
    client->OnDataSent = [this](TSslSocket* sender, std::uint16_t code) { SocketDataSent(sender, code); };
    client->OnBgException = [this](QObject* sender, const std::exception& exception, bool& canClose) {
        SocketBgException(sender, exception, canClose);
    };
    client->Banner.clear();
    UpdateSrvClients();
}

void TIpStrmLog::SrvClientDisconnect(TSslSocketServer* server, TSocketClient* client, std::uint16_t /*error*/)
{
    const int number = client->Tag;
    const bool tooMany = server->ClientCount() > server->MaxClients;
    if (number < 0 && tooMany) {
        // A refused client never had a number: nothing of a live client's entry is touched.
        reportInfo(0, " Client Connection Refused, Too Many");
        return;
    }
    if (!validEntry(number)) {
        return;
    }
    std::string pending;
    FlushLine(number, pending);
    // Lines it lost were told as its connection ended; what it still holds now, it delivered.
    serverLinesDelivered(client, client->TakeDeliveredLines());
    serverLinesLost(client, 0);
    client->Tag = -1;
    SetLogState(number, logstateStopping);
    reportInfo(number, tooMany ? " Client Connection Refused, Too Many"
                               : " Client Disconnected from Address " +
                                     HostPortText(client->PeerAddr, client->PeerPort));
    UpdateSrvClients();
}

void TIpStrmLog::UpdateSrvClients()
{
    srvClientTot = 0;
    for (int index = 0; index < srvSocket->ClientCount(); ++index) {
        TSocketClient* client = srvSocket->Client(index);
        if (client->Tag < 0) {
            continue;
        }
        const int number = srvClientTot++;
        if (client->Tag != number) {
            moveClientEntry(client->Tag, number);
        }
        client->Tag = number;
    }
    if (maxSockets < chanCount) {
        for (int number = srvClientTot; number < maxSockets; ++number) {
            SetLogState(number, logActive ? logstateStart : logstateNone);
        }
    }
}

// Numbers only move down, so the entry a client takes over holds no live client. The move is no state
// change of the client and raises no event; the entry it leaves is left as a departed client's.
void TIpStrmLog::moveClientEntry(int from, int to)
{
    if (!validEntry(from) || !validEntry(to)) {
        return;
    }
    TStrmChanInfo& source = entry(from);
    TStrmChanInfo& target = entry(to);
    target.LogState = source.LogState;
    target.LocalAddr = std::move(source.LocalAddr);
    target.LocalPort = std::move(source.LocalPort);
    std::swap(target.LineBuf, source.LineBuf);
    target.LineLen = source.LineLen;
    target.LastLine = std::move(source.LastLine);
    target.RecvTotal = source.RecvTotal;
    source.LogState = logstateStopping;
    source.LocalAddr.clear();
    source.LocalPort.clear();
    source.LineLen = 0;
    source.LastLine.clear();
    source.RecvTotal = 0;
}

void TIpStrmLog::SrvTimerTimer(TNetTimer* /*timer*/)
{
    if (SrvTimeoutSecs < 10 || srvSocket->ClientCount() == 0 || srvTimerBusy) {
        return;
    }
    srvTimerBusy = true;
    try {
        const TTickValue now = TickNow();
        const auto limit = static_cast<std::uint64_t>(SrvTimeoutSecs) * 1000u;
        for (int index = srvSocket->ClientCount() - 1; index >= 0; --index) {
            TSocketClient* client = srvSocket->Client(index);
            const TTickValue last = client->Counter.LastActivity();
            const std::uint64_t idle =
                last > now ? std::uint64_t{TickNever} - last + now : std::uint64_t{now} - last;
            if (idle > limit) {
                reportInfo(client->Tag,
                           " Client Idle Timeout After " + std::to_string(SrvTimeoutSecs) + " secs");
                srvSocket->DisconnectClient(client);
            }
        }
    } catch (...) {
        srvTimerBusy = false;
        throw;
    }
    srvTimerBusy = false;
}
