/*
 * Sends lines out through channel entries or server clients, and cuts received bytes into lines.
 * SendLine adds CRLF when configured, then writes either to every server client able to take the
 * line, or to each OK entry's socket, with UDP going out by SendTo. In server mode each line sent
 * is numbered and recorded per client in srvLines and srvClientLines. When a client later reports
 * delivered or dropped lines, this shows how many lines no client delivered. Received data is read
 * into recvBuffer and fed one byte at a time to CutReceivedByte, and each completed line goes to
 * onLogRecvEvent.
 */
#include "helpers/general.h"
#include "ipstream/decimal_text.h"
#include "ipstream/ip_strm_log.h"
#include "ipstream/line_cutting.h"
#include "ipstream/not_delivered_text.h"
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/ssl_layer.h"
#include "platform/exception.h"

#include <algorithm>

namespace {

constexpr int readSize = 2048;
// What one UDP datagram can carry: the largest IP packet less the headers (IPv6 counts its own apart).
constexpr std::int64_t udpPayloadIPv4 = 65535 - 20 - 8;
// This gives 65527 bytes for IPv6 and 65535 - 28 = 65507 bytes for IPv4.
constexpr std::int64_t udpPayloadIPv6 = 65535 - 8;

bool socketCanSend(const TSslSocket* socket)
{
    // A listening UDP socket can send too, to whoever sent to it last.
    return socket &&
           (socket->State() == sockConnected || (socket->IsUdp() && socket->State() == sockListening));
}

// A TLS client takes lines only once its handshake is done; the layer refuses them before.
bool receivesLines(const TSocketClient* client)
{
    return client->State() == sockConnected &&
           (!client->SslEnable || (client->Ssl() && client->Ssl()->Established()));
}

// Used to tell that an IPv6 destination has not been set yet.
bool allZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t index = 0; index < size; ++index) {
        if (bytes[index] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns true when at least one receiver took the line. A false result leaves the reason in
// lastErrMsg or in the reported errors.
bool TIpStrmLog::SendLine(const std::string& line)
{
    lastErrMsg.clear();
    if (!logActive) {
        reportTitledError(0, " Not Started");
        return false;
    }
    const std::string bytes = addsLineEnd() ? line + "\r\n" : line;
    return LogProtocol == logprotTcpServer ? sendToServerClients(bytes) : sendOnEntries(bytes);
}

// For example, with MaxSendBuffer 100000 over IPv4 UDP: min(99999, 65507) is 65507, and 65505 once
// room is left for CRLF.
std::int64_t TIpStrmLog::LongestLine() const
{
    // A send is refused when it would bring the queue to the limit.
    std::int64_t longest = MaxSendBuffer - 1;
    if (isUdp()) {
        // The family comes from the first entry's socket when one exists, and otherwise from the
        // configured SocFamily.
        const TSslSocket* socket = chanCount > 0 ? chanInfos.front().Socket : nullptr;
        const bool ipv6 = socket != nullptr ? socket->IsIPv6() : SocFamily == sfIPv6;
        longest = std::min(longest, ipv6 ? udpPayloadIPv6 : udpPayloadIPv4);
    }
    return addsLineEnd() ? longest - 2 : longest;
}

// For a server, a flush is also when the lines each client has delivered so far are settled.
void TIpStrmLog::FlushSends()
{
    if (LogProtocol == logprotTcpServer) {
        for (int index = 0; index < srvSocket->ClientCount(); ++index) {
            TSocketClient* client = srvSocket->Client(index);
            client->Flush();
            serverLinesDelivered(client, client->TakeDeliveredLines());
        }
        return;
    }
    for (int socnr = 0; socnr < maxSockets && socnr < chanCount; ++socnr) {
        if (TSslSocket* socket = entry(socnr).Socket) {
            socket->Flush();
        }
    }
}

// For a server client, its delivered lines are settled first, so that serverLinesLost counts only
// lines that no client delivered. The lines value is this receiver's own loss, while undelivered
// is the loss over all clients. Any other sender reports both as the same count.
void TIpStrmLog::SocketLinesDropped(TSslSocket* sender, std::int64_t lines, const std::string& reason)
{
    std::string receiver;
    std::int64_t undelivered = lines;
    if (const auto* client = dynamic_cast<const TSocketClient*>(sender)) {
        if (srvClientLines.find(sender) == srvClientLines.end()) {
            return; // a client that took no line of the session's (one refused, with its banner)
        }
        serverLinesDelivered(sender, sender->TakeDeliveredLines());
        undelivered = serverLinesLost(sender, lines);
        receiver = HostPortText(client->PeerAddr, client->PeerPort);
    }
    const std::string msg = NotDeliveredText(msgPrefix, lines, receiver, reason);
    lastErrMsg = msg;
    if (onLogNotDelivered) {
        onLogNotDelivered(this, sender->Tag, lines, undelivered, msg);
    } else {
        LogProgErr(sender->Tag, msg);
    }
}

// Line numbers run on from srvLineBase, and each line starts with one holder for each client that
// took it.
void TIpStrmLog::trackServerLine(const std::vector<TSocketClient*>& takers)
{
    if (takers.empty()) {
        return;
    }
    const std::uint64_t number = srvLineBase + srvLines.size();
    srvLines.push_back({static_cast<int>(takers.size()), false});
    for (TSocketClient* client : takers) {
        srvClientLines[client].push_back(number);
    }
}

// One client is done with one line; true when that made it a line that no client delivered.
bool TIpStrmLog::serverLineDone(std::uint64_t number, bool delivered)
{
    // A number below the base was retired earlier, and one beyond the end was never recorded.
    if (number < srvLineBase || number - srvLineBase >= srvLines.size()) {
        return false;
    }
    TServerLine& line = srvLines[static_cast<std::size_t>(number - srvLineBase)];
    line.delivered = line.delivered || delivered;
    const bool undelivered = --line.holders == 0 && !line.delivered;
    while (!srvLines.empty() && srvLines.front().holders <= 0) {
        srvLines.pop_front();
        ++srvLineBase;
    }
    return undelivered;
}

void TIpStrmLog::serverLinesDelivered(const TSslSocket* client, std::int64_t count)
{
    const auto held = srvClientLines.find(client);
    if (held == srvClientLines.end()) {
        return;
    }
    // A client delivers in the order it took lines, so the oldest lines it holds are the ones
    // delivered.
    for (; count > 0 && !held->second.empty(); --count) {
        serverLineDone(held->second.front(), true);
        held->second.pop_front();
    }
}

std::int64_t TIpStrmLog::serverLinesLost(const TSslSocket* client, std::int64_t lost)
{
    const auto held = srvClientLines.find(client);
    if (held == srvClientLines.end()) {
        return 0;
    }
    std::deque<std::uint64_t> numbers = std::move(held->second);
    srvClientLines.erase(held);
    // The lost lines are the last the client took; any before them it delivered.
    std::int64_t undelivered = 0;
    while (!numbers.empty()) {
        const bool lostHere = static_cast<std::int64_t>(numbers.size()) <= lost;
        undelivered += serverLineDone(numbers.front(), !lostHere) ? 1 : 0;
        numbers.pop_front();
    }
    return undelivered;
}

void TIpStrmLog::forgetServerLines()
{
    srvLineBase = 0;
    srvLines.clear();
    srvClientLines.clear();
}

bool TIpStrmLog::sendToServerClients(const std::string& bytes)
{
    bool result = false;
    srvTakers.clear();
    for (int index = 0; index < srvSocket->ClientCount(); ++index) {
        try {
            TSocketClient* client = srvSocket->Client(index);
            if (!receivesLines(client)) {
                continue;
            }
            // Same rule as LongestLine: reaching the limit refuses the line.
            if (client->BufferedByteCount() + static_cast<std::int64_t>(bytes.size()) >= MaxSendBuffer) {
                reportTitledError(0, " Buffer Full Sending Data to " +
                                         HostPortText(client->PeerAddr, client->PeerPort));
                continue;
            }
            // An empty line counts as sent but is not tracked, because no client holds it.
            if (!bytes.empty() && client->Send(bytes) < 0) {
                reportTitledError(0, " Failed to Send Data");
            } else {
                result = true;
                if (!bytes.empty()) {
                    srvTakers.push_back(client);
                }
            }
        } catch (const std::exception& error) {
            reportTitledError(0, " Error Send Data - " + ExceptionText(error));
        }
    }
    // The line is tracked once, after every client has had its turn.
    trackServerLine(srvTakers);
    return result;
}

bool TIpStrmLog::sendOnEntries(const std::string& bytes)
{
    bool result = false;
    for (int socnr = 0; socnr < maxSockets && socnr < chanCount; ++socnr) {
        TStrmChanInfo& info = entry(socnr);
        if (info.LogState != logstateOK || !socketCanSend(info.Socket)) {
            continue;
        }
        try {
            if (info.Socket->BufferedByteCount() + static_cast<std::int64_t>(bytes.size()) >= MaxSendBuffer) {
                reportTitledError(0, " Buffer Full Sending Data");
                continue;
            }
            // An empty line is taken without anything going out, not even an empty datagram.
            int sent = 0;
            if (!bytes.empty()) {
                sent = LogProtocol == logprotTcpClient ? info.Socket->Send(bytes) : sendDatagram(info, bytes);
            }
            if (sent < 0) {
                reportTitledError(0, " Failed to Send Data - " + SocketErrorText(info.Socket->LastError()));
            } else {
                // Any successful send means a peer close is no longer expected.
                info.PeerCloseExpected = false;
                result = true;
            }
        } catch (const std::exception& error) {
            reportTitledError(0, " Error Send Data - " + ExceptionText(error));
        }
    }
    return result;
}

int TIpStrmLog::sendDatagram(TStrmChanInfo& info, const std::string& bytes)
{
    // A socket that has received sends to the last sender; before that, to the entry's remote host.
    if (info.Socket->IsIPv6()) {
        // An all-zero address means nothing has been received yet, so the entry's remote host
        // fills it in.
        if (allZero(&info.SockAddr6.sin6_addr, sizeof info.SockAddr6.sin6_addr) &&
            !FillSockAddr6(info.SockAddr6, info.RemoteHost, ReadPort(info.RemotePort))) {
            throw Exception("No IPv6 Destination Address: " + info.RemoteHost);
        }
        return info.Socket->SendTo(info.SockAddr6, bytes);
    }
    if (info.SockAddr4.sin_addr.s_addr == 0 &&
        !FillSockAddr4(info.SockAddr4, info.RemoteHost, ReadPort(info.RemotePort))) {
        throw Exception("No IPv4 Destination Address: " + info.RemoteHost);
    }
    return info.Socket->SendTo(info.SockAddr4, bytes);
}

void TIpStrmLog::SocketDataAvailable(TSslSocket* sender, std::uint16_t /*error*/)
{
    const int socnr = sender->Tag;
    try {
        if (!validEntry(socnr)) {
            // Data for an unknown entry is still read out, into a throwaway address, and dropped.
            sockaddr_in6 dropped{};
            if (sender->IsUdp()) {
                sender->ReceiveFrom(recvBuffer.data(), static_cast<int>(recvBuffer.size()), dropped);
            } else {
                sender->Receive(recvBuffer.data(), static_cast<int>(recvBuffer.size()));
            }
            reportTitledError(socnr, " Error Receive Data - Invalid Client");
            return;
        }
        const int count = readInto(sender, entry(socnr));
        if (count > 0) {
            cutLines(socnr, count);
        }
    } catch (const std::exception& error) {
        reportTitledError(socnr, " Error Receive Data - " + ExceptionText(error));
    }
}

// For UDP the sender's address is stored in the entry, so sendDatagram replies to it, and its text
// goes into PeerAddr and PeerPort.
int TIpStrmLog::readInto(TSslSocket* socket, TStrmChanInfo& info)
{
    if (!socket->IsUdp()) {
        return socket->Receive(recvBuffer.data(), readSize);
    }
    int count = 0;
    if (socket->IsIPv6()) {
        count = socket->ReceiveFrom(recvBuffer.data(), readSize, info.SockAddr6);
        info.PeerAddr = SockAddrText(info.SockAddr6);
        info.PeerPort = std::to_string(ntohs(info.SockAddr6.sin6_port));
    } else {
        count = socket->ReceiveFrom(recvBuffer.data(), readSize, info.SockAddr4);
        info.PeerAddr = SockAddrText(info.SockAddr4);
        info.PeerPort = std::to_string(ntohs(info.SockAddr4.sin_port));
    }
    return count;
}

void TIpStrmLog::cutLines(int socnr, int count)
{
    for (int index = 0; index < count; ++index) {
        // The entry and the rules are looked up for every byte: the owner's handler of a line may change
        // the session, and sets MaxRecvData as a response comes in.
        if (!validEntry(socnr)) {
            return;
        }
        TStrmChanInfo& info = entry(socnr);
        const TLineCutRules rules{LineEndType, RawData, StripControls, MaxLineLen, customLineChar, MaxRecvData};
        const auto byte = static_cast<unsigned char>(recvBuffer[static_cast<std::size_t>(index)]);
        // The last flag tells CutReceivedByte that this byte ends the current read.
        if (CutReceivedByte(rules, info, byte, index == count - 1)) {
            deliverLine(socnr, info);
        }
    }
}

void TIpStrmLog::deliverLine(int socnr, TStrmChanInfo& info)
{
    TakeLine(info);
    if (onLogRecvEvent) {
        // The handler gets a copy, so changes it makes to the entry cannot alter the line it is
        // reading.
        const std::string line = info.LastLine;
        onLogRecvEvent(this, socnr, line);
    }
}

void TIpStrmLog::SocketDataSent(TSslSocket* sender, std::uint16_t /*error*/)
{
    const int socnr = sender->Tag;
    if (!validEntry(socnr)) {
        reportTitledError(socnr, LogProtocol == logprotTcpServer ? " Error Send Data - Invalid Server"
                                                                 : " Error Send Data - Invalid Client");
    }
}

// Hands a partly received line to the handler and resets the buffer. The line argument gets the
// text even when it is empty, but the handler is called only when bytes were pending.
void TIpStrmLog::FlushLine(int socnr, std::string& line)
{
    line.clear();
    if (!validEntry(socnr)) {
        return;
    }
    TStrmChanInfo& info = entry(socnr);
    info.LastLine.assign(info.LineBuf.data(), static_cast<std::size_t>(info.LineLen));
    const bool pending = info.LineLen > 0;
    info.LineLen = 0;
    line = info.LastLine;
    if (pending && onLogRecvEvent) {
        onLogRecvEvent(this, socnr, line);
    }
}

std::int64_t TIpStrmLog::GetRecvTotal(int socnr) const
{
    // An invalid entry counts as zero received.
    return validEntry(socnr) ? chanInfos[static_cast<std::size_t>(socnr)].RecvTotal : 0;
}

void TIpStrmLog::ClearRecvTotal(int socnr)
{
    if (validEntry(socnr)) {
        entry(socnr).RecvTotal = 0;
    }
}

void TIpStrmLog::ExpectPeerClose(int socnr)
{
    if (validEntry(socnr)) {
        entry(socnr).PeerCloseExpected = true;
    }
}
