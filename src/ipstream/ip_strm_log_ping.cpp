/*
 * Checks a remote host with an ICMP echo before and while a client channel connects. StartPing
 * launches a TPingThread tagged with the entry number and the current startNumber. PingDone counts
 * the attempt, takes the resolved address on a first success, and treats a reply from some other
 * address as a failure. A failure goes to retryOrGiveUp, and a running UDP channel is closed
 * first. A success goes to pingSucceeded, which opens the socket and, for UDP, arms the next ping.
 */
#include "helpers/general.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/socket_errors.h"
#include "platform/exception.h"

#include <memory>

namespace {

// Why the echo could not go out (no ICMP socket allowed, no such host, no route): the user can mend that,
// while a ping that got no answer or the wrong one says all there is to say.
std::string PingFailureCause(const TPingResult& result)
{
    // A timeout or success adds no cause, while another code such as a missing route appends its
    // text.
    if (result.ErrCode == 0 || result.ErrCode == pingErrTimedOut) {
        return {};
    }
    return " - " + SocketErrorText(result.ErrCode);
}

} // namespace

bool TIpStrmLog::StartPing(int socnr)
{
    if (!validEntry(socnr)) {
        return false;
    }
    try {
        TStrmChanInfo& info = entry(socnr);
        // A pending retry is stopped, so that only the ping decides the next step.
        if (info.RetryTimer) {
            info.RetryTimer->SetEnabled(false);
        }
        // The unique_ptr frees the thread if anything throws before Start.
        auto ping = std::make_unique<TPingThread>(this);
        ping->PingId = socnr;
        // PingDone compares this number to tell a stale ping from a current one.
        ping->Tag = startNumber;
        ping->OnTerminate = [this](TPingThread* sender) { PingDone(sender); };
        ping->Request.Host = info.RemoteHost;
        ping->Request.Family = info.SocFamily;
        ping->Request.SrcAddress = "0.0.0.0";
        ping->Request.SrcAddress6 = "::";
        ping->Request.Ttl = 40;
        // A wait of zero or less is replaced by 10 seconds, and the setting itself keeps that
        // value.
        if (PingWaitSecs <= 0) {
            PingWaitSecs = 10;
        }
        ping->Request.Timeout = msecsOf(PingWaitSecs);
        ping->Start();
        // From here on the ping frees itself once its result has been handled.
        ping.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TIpStrmLog::PingDone(TPingThread* ping)
{
    const int socnr = ping->PingId;
    // A ping begun before the last start belongs to a stream that is gone.
    if (!validEntry(socnr) || ping->Tag != startNumber) {
        return;
    }
    bool succeeded = false;
    try {
        TStrmChanInfo& info = entry(socnr);
        if (info.RetryTimer) {
            info.RetryTimer->SetEnabled(false);
        }
        // Every ping counts as an attempt, whether it succeeds or fails. pingSucceeded resets the
        // count for UDP.
        ++info.RetryCount;
        if (info.LogState == logstateNone || info.LogState == logstateStopping || !logActive) {
            return;
        }
        const TPingResult& result = ping->Result();
        succeeded = result.ErrCode == 0;
        if (succeeded && !info.AddrKnown) {
            info.RemoteAddr = result.PingAddr;
            info.SocFamily = result.PingFamily;
            info.AddrKnown = true;
            reportInfo(socnr, " Name Looked up OK, Address " + info.RemoteAddr);
        }
        // A reply from an address other than the one pinged means the host itself did not answer.
        if (succeeded && result.PingAddr != result.ReplyAddr) {
            reportTitledError(socnr, " Ping Did Not Reach Host, Request IP " + BracketIpv6(result.PingAddr) +
                                         ", Reply IP " + BracketIpv6(result.ReplyAddr));
            succeeded = false;
        }
        if (!succeeded) {
            if (LogProtocol == logprotUdpClient && info.LogState == logstateOK) {
                info.Socket->Close();
                SetLogState(socnr, logstateStart);
                reportTitledError(socnr, " Unexpected Disconnect - Attempting to Reconnect");
            }
            retryOrGiveUp(socnr,
                          " Failed Ping to " + BracketIpv6(info.RemoteHost) + PingFailureCause(result));
        }
    } catch (const std::exception& error) {
        reportTitledError(socnr, " Error Ping Done - " + ExceptionText(error));
        return;
    }
    // Called after the try, and pingSucceeded reports its own errors with its own message.
    if (succeeded) {
        pingSucceeded(socnr);
    }
}

void TIpStrmLog::pingSucceeded(int socnr)
{
    try {
        TStrmChanInfo& info = entry(socnr);
        if (LogProtocol == logprotUdpClient) {
            info.RetryCount = 0;
            if (info.LogState != logstateOK) {
                OpenSocket(socnr);
            }
            // The next ping follows while the channel runs.
            if (info.RetryTimer) {
                info.RetryTimer->SetInterval(msecsOf(RetryWaitSecs));
                info.RetryTimer->SetEnabled(true);
            }
        } else if (LogProtocol == logprotTcpClient) {
            const TSocketState state = info.Socket->State();
            // A TCP socket that is already connecting or connected is not opened a second time.
            if (state == sockConnecting || state == sockConnected) {
                reportTitledError(socnr,
                                  " !! Warning, Data Socket Already Connecting or Connecting to Server");
            } else {
                OpenSocket(socnr);
            }
        }
    } catch (const std::exception& error) {
        reportTitledError(socnr, " Error Connection - " + ExceptionText(error));
    }
}
