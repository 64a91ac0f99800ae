/*
 * Builds 2000 TCP client sessions set up as the engine sets them up, without starting them, and
 * measures the resident memory they add from /proc/self/statm, failing at 200 MB or more.
 */
#include "ipstream/ip_strm_log.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

long residentBytes()
{
    // The second field of statm is resident pages; multiplying by the page size gives bytes.
    std::ifstream statm("/proc/self/statm");
    long totalPages = 0;
    long residentPages = 0;
    statm >> totalPages >> residentPages;
    return residentPages * sysconf(_SC_PAGESIZE);
}

// The engine runs up to 2000 sessions of one channel on the main thread; they have to stay cheap.
TEST(SessionMemory, TwoThousandSessionsStayWellUnder200MB)
{
    const long before = residentBytes();
    auto owner = std::make_unique<QObject>();
    for (int client = 1; client <= 2000; ++client) {
        // Each session has owner as its QObject parent, so all 2000 are freed with owner at the
        // test's end.
        auto* session = new TIpStrmLog(owner.get());
        session->LogProtocol = logprotTcpClient;
        // For example, client 3 gets the Tag 3 * 65536 + 1 = 196609.
        session->Tag = client * 65536 + 1;
        session->LogTitle = "Channel-" + std::to_string(client);
        session->AddCRLF = false;
        session->SetMaxSockets(1);
        session->LineEndType = lineendCR;
        session->MaxLineLen = 2048;
        session->StripControls = false;
        session->RawData = true;
        session->NetLogger()->LogOptions = {loDestEvent, loProtSpecInfo};
        session->SetRemoteHost("127.0.0.1");
        session->RemoteIpPort = "514";
    }
    const double megabytes = static_cast<double>(residentBytes() - before) / (1024.0 * 1024.0);
    std::printf("2000 sessions: %.1f MB resident\n", megabytes);
    EXPECT_LT(megabytes, 200.0);
}

} // namespace
