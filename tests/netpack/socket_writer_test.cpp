/*
 * Exercises a socket writer attached to one end of a local socket pair. `Write` gathers a burst
 * that `Flush` or the next event-loop pass hands to the system. `Pending` counts bytes handed over
 * but not yet taken. The drained callback fires once everything handed over is taken, and a failed
 * send is reported through the failure callback from the event loop. `Detach` returns how many
 * gathered or handed lines were never delivered. Writers on one thread share their queues, so
 * several tests free a writer mid-burst, inside its own callback, or while `exit` runs its
 * handlers. They check that the remaining writers keep working.
 */
#include "netpack/socket_writer.h"
#include "platform/desktop/exit_hook.h"
#include "wait_until.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of local stream sockets: the writer gets one end, the test reads the other.
class TPair
{
public:
    TPair()
    {
        // Non-blocking ends let a full buffer stop the writer's sends and let `ReadAll` return at
        // once when nothing is waiting.
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends);
    }
    // The pair closes both ends itself. A peer end already closed by `ClosePeer` is marked -1 and
    // skipped.
    ~TPair()
    {
        ::close(ends[0]);
        if (ends[1] >= 0) {
            ::close(ends[1]);
        }
    }

    int Ours() const { return ends[0]; }

    // Reads until `recv` returns 0 or fails, which on this non-blocking end includes having
    // nothing left. It returns only what is there now.
    std::string ReadAll()
    {
        std::string bytes;
        char buffer[65536];
        ssize_t count = 0;
        while ((count = ::recv(ends[1], buffer, sizeof buffer, 0)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    void ShutdownPeer(int how) { ::shutdown(ends[1], how); }

    void ClosePeer()
    {
        ::close(ends[1]);
        // Marked so the destructor does not close the number a second time.
        ends[1] = -1;
    }

private:
    int ends[2] = {-1, -1};
};

struct TRecordedWriter
{
    TRecordedWriter()
        : writer(nullptr, [this] { ++drained; }, [this](int error) { failures.push_back(error); })
    {
    }

    int drained = 0;
    std::vector<int> failures;
    // Declared last, so the writer is destroyed before the counters its callbacks touch.
    TSocketWriter writer;
};

} // namespace

TEST(SocketWriter, EachConnectionGathersItsOwnBurstWhateverTheInterleaving)
{
    TPair pairA;
    TPair pairB;
    TRecordedWriter a;
    TRecordedWriter b;
    a.writer.Attach(pairA.Ours());
    b.writer.Attach(pairB.Ours());

    // A return of 0 means the bytes were accepted into the burst.
    ASSERT_EQ(a.writer.Write("a1", 2), 0);
    ASSERT_EQ(b.writer.Write("b1", 2), 0);
    ASSERT_EQ(a.writer.Write("a2", 2), 0);
    EXPECT_EQ(a.writer.Pending(), 0) << "a burst being gathered waits on no system";
    EXPECT_EQ(pairA.ReadAll(), "") << "another connection's write does not end the burst";
    EXPECT_EQ(pairB.ReadAll(), "");
    // Sends only `a`'s burst. `b1` stays gathered until the event loop runs.
    a.writer.Flush();
    EXPECT_EQ(pairA.ReadAll(), "a1a2") << "one send at the flush";
    EXPECT_EQ(pairB.ReadAll(), "");
    ASSERT_EQ(a.writer.Write("a3", 2), 0);
    ASSERT_EQ(b.writer.Write("b2", 2), 0);

    // `a` drains twice (after its flush and after `a3`) and `b` once.
    ASSERT_TRUE(waitUntil([&] { return a.drained == 2 && b.drained == 1; }));
    EXPECT_EQ(pairA.ReadAll(), "a3");
    EXPECT_EQ(pairB.ReadAll(), "b1b2") << "the rest leaves from the event loop, a burst a connection";
    EXPECT_EQ(a.writer.Pending() + b.writer.Pending(), 0);
    EXPECT_TRUE(a.failures.empty() && b.failures.empty());
}

TEST(SocketWriter, ABurstLeavesAtTheNextPassEvenWhenTheWriterThatBeganThePassIsGone)
{
    TPair pairA;
    TPair pairB;
    auto a = std::make_unique<TRecordedWriter>();
    TRecordedWriter b;
    a->writer.Attach(pairA.Ours());
    b.writer.Attach(pairB.Ours());
    ASSERT_EQ(a->writer.Write("a", 1), 0);
    // `a` goes with its burst still gathered, before any pass has run.
    a.reset();
    ASSERT_EQ(b.writer.Write("b", 1), 0);
    ASSERT_TRUE(waitUntil([&] { return b.drained == 1; }));
    EXPECT_EQ(pairB.ReadAll(), "b");
    EXPECT_EQ(pairA.ReadAll(), "") << "a writer's burst goes with it";
}

TEST(SocketWriter, ADrainedSendIsToldOnlyToAWriterStillThere)
{
    TPair pairA;
    TPair pairB;
    int goneDrained = 0;
    auto gone = std::make_unique<TSocketWriter>(nullptr, [&goneDrained] { ++goneDrained; }, [](int) {});
    TRecordedWriter kept;
    gone->Attach(pairA.Ours());
    kept.writer.Attach(pairB.Ours());
    ASSERT_EQ(gone->Write("a", 1), 0);
    gone->Flush();
    ASSERT_EQ(kept.writer.Write("b", 1), 0);
    kept.writer.Flush();
    // `gone` is freed after its send was taken but before the event loop could report the drain.
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return kept.drained == 1; }));
    EXPECT_EQ(goneDrained, 0);
}

// The last writer of the thread ends what the writers share: being freed while it is told, it must not
// take it from under the pass that tells it.
TEST(SocketWriter, TheThreadsLastWriterMayBeFreedWhenTold)
{
    TPair pair;
    TSocketWriter* last = nullptr;
    bool told = false;
    last = new TSocketWriter(
        nullptr,
        [&] {
            told = true;
            // The writer frees itself inside its own drained callback.
            delete last;
        },
        [](int) {});
    last->Attach(pair.Ours());
    ASSERT_EQ(last->Write("x", 1), 0);
    last->Flush();
    ASSERT_TRUE(waitUntil([&] { return told; }));
    TRecordedWriter next;
    // The same socket is reused by a fresh writer once the last one is gone.
    next.writer.Attach(pair.Ours());
    ASSERT_EQ(next.writer.Write("y", 1), 0);
    ASSERT_TRUE(waitUntil([&] { return next.drained == 1; })) << "the next writer's thread has queues again";
    EXPECT_EQ(pair.ReadAll(), "xy");
}

TEST(SocketWriter, AWriterThatSendsAgainWheneverToldLetsTheEventLoopGoOn)
{
    TPair pair;
    TSocketWriter* writer = nullptr;
    int told = 0;
    TSocketWriter again(
        nullptr,
        [&] {
            ++told;
            // Each drain queues one more byte, so the callback would run forever if it were called
            // again within the same pass.
            static_cast<void>(writer->Write("x", 1));
            writer->Flush();
        },
        [](int) {});
    writer = &again;
    again.Attach(pair.Ours());
    ASSERT_EQ(again.Write("x", 1), 0);
    again.Flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1) << "the send made while told waits for the next pass";
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 2);
}

TEST(SocketWriter, WhatTheSystemDoesNotTakeWaitsAndLeavesInOrder)
{
    TPair pair;
    TRecordedWriter one;
    const int small = 4096;
    // A 4096-byte send buffer ensures about a megabyte cannot be taken in one send.
    setsockopt(pair.Ours(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    one.writer.Attach(pair.Ours());
    std::string sent;
    // Appends pieces "0,", "1,", … until at least 1,000,000 bytes are gathered, so order can be
    // checked byte for byte.
    for (int i = 0; sent.size() < 1000000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(one.writer.Write(piece.data(), piece.size()), 0);
        sent += piece;
    }
    one.writer.Flush();
    EXPECT_GT(one.writer.Pending(), 0);
    EXPECT_LT(one.writer.Pending(), std::int64_t(sent.size()));
    const std::int64_t waiting = one.writer.Pending();
    ASSERT_EQ(one.writer.Write("end", 3), 0);
    sent += "end";
    // Gathered bytes do not count until `Flush` hands them over.
    EXPECT_EQ(one.writer.Pending(), waiting) << "a burst counts once it is handed over";
    one.writer.Flush();
    EXPECT_EQ(one.writer.Pending(), waiting + 3) << "queued behind the remainder";

    std::string received;
    ASSERT_TRUE(waitUntil(
        [&] {
            received += pair.ReadAll();
            return received.size() >= sent.size() && one.writer.Pending() == 0 && one.drained > 0;
        },
        20000));
    EXPECT_EQ(received, sent);
    // A single drain notice, even though the bytes left over many sends.
    EXPECT_EQ(one.drained, 1);
    EXPECT_TRUE(one.failures.empty());
}

TEST(SocketWriter, ASendRefusedOnTheWireIsReportedFromTheEventLoopAndDropsTheBytes)
{
    TPair pair;
    TRecordedWriter one;
    one.writer.Attach(pair.Ours());
    ASSERT_EQ(one.writer.Write("lost", 4), 0);
    // With the peer closed, the flushed send fails. That failure is reported later, and the bytes
    // are no longer pending.
    pair.ClosePeer();
    one.writer.Flush();
    EXPECT_TRUE(one.failures.empty()) << "never from inside a write";
    EXPECT_EQ(one.writer.Pending(), 0);
    ASSERT_TRUE(waitUntil([&] { return !one.failures.empty(); }));
    EXPECT_EQ(one.failures.front(), EPIPE);
    EXPECT_EQ(one.drained, 0);
}

TEST(SocketWriter, ABurstBeginsOnlyOnAConnectionTheSystemHasNotFailed)
{
    struct Case
    {
        const char* name;
        // -1 closes the peer. Any other value is passed to `shutdown`.
        int peerShutdown; // -1: the peer closes
        int refusal;
    };
    const Case cases[] = {
        {"peer gone", -1, EPIPE},
        {"peer stopped sending but still reads", SHUT_WR, 0},
    };
    for (const Case& c : cases) {
        TPair pair;
        TRecordedWriter one;
        one.writer.Attach(pair.Ours());
        if (c.peerShutdown < 0) {
            pair.ClosePeer();
        } else {
            pair.ShutdownPeer(c.peerShutdown);
        }
        // A write on a failed connection returns the error number itself, and no burst begins.
        EXPECT_EQ(one.writer.Write("line\r\n", 6), c.refusal) << c.name;
        if (c.refusal != 0) {
            EXPECT_EQ(one.writer.Detach(), 0) << c.name << ": a refused line is none lost";
        } else {
            ASSERT_TRUE(waitUntil([&] { return one.drained == 1; })) << c.name;
            EXPECT_EQ(pair.ReadAll(), "line\r\n") << c.name;
        }
        // Gives the event loop a pass in which any second report of the refusal would show.
        QCoreApplication::processEvents();
        EXPECT_TRUE(one.failures.empty()) << c.name << ": a refusal is told once, by the write";
    }
}

TEST(SocketWriter, DetachDropsTheQueueAndItsEvents)
{
    TPair pair;
    TRecordedWriter one;
    one.writer.Attach(pair.Ours());
    ASSERT_EQ(one.writer.Write("x", 1), 0);
    one.writer.Flush();
    ASSERT_EQ(one.writer.Write("y", 1), 0);
    // `x` was already handed over and is counted as sent, so only the gathered `y` is lost.
    EXPECT_EQ(one.writer.Detach(), 1) << "the line gathered";
    EXPECT_EQ(one.writer.Pending(), 0);
    // Two passes, so any drain notice queued for the dropped send would have run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(one.drained, 0);
    EXPECT_EQ(pair.ReadAll(), "x");
}

TEST(SocketWriter, DetachTellsTheLinesTheSystemNeverTookWholeAPartlySentOneAmongThem)
{
    TPair pair;
    TRecordedWriter one;
    const int small = 4096;
    // The small buffer leaves most of the 200 000 bytes unsent when `Detach` runs.
    setsockopt(pair.Ours(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    one.writer.Attach(pair.Ours());
    const std::string line(1000, 'l');
    const int lines = 200;
    for (int i = 0; i < lines; ++i) {
        ASSERT_EQ(one.writer.Write(line.data(), line.size()), 0);
    }
    one.writer.Flush();
    ASSERT_GT(one.writer.Pending(), 0);
    const std::int64_t lost = one.writer.Detach();
    const std::size_t received = pair.ReadAll().size();
    // For example, 150 500 bytes received makes 150 whole lines, so 50 are lost, including the one
    // cut short.
    EXPECT_EQ(lost, lines - static_cast<std::int64_t>(received / line.size()));
    EXPECT_GT(lost, 0);
}

TEST(SocketWriter, TheLinesOfASendTheSystemRefusedAreToldAtTheDetach)
{
    TPair pair;
    TRecordedWriter one;
    one.writer.Attach(pair.Ours());
    for (const char* line : {"a\r\n", "b\r\n", "c\r\n"}) {
        ASSERT_EQ(one.writer.Write(line, 3), 0);
    }
    pair.ClosePeer();
    one.writer.Flush();
    ASSERT_TRUE(waitUntil([&] { return !one.failures.empty(); }));
    // All three lines were in the refused send, so all three count as lost.
    EXPECT_EQ(one.writer.Detach(), 3);
}

// The program's stop may run among exit()'s handlers (a display gone), after the thread's own objects are
// destroyed: the writers it flushes and frees must still find what the thread's writers share.
TEST(SocketWriterDeathTest, WritersFlushedAndFreedWhileExitRunsItsHandlersFindTheThreadsQueues)
{
    // The threadsafe style runs the statement in a fresh copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TPair pairA;
            TPair pairB;
            auto drained = std::make_unique<TSocketWriter>(nullptr, [] {}, [](int) {});
            auto gathering = std::make_unique<TSocketWriter>(nullptr, [] {}, [](int) {});
            drained->Attach(pairA.Ours());
            gathering->Attach(pairB.Ours());
            static_cast<void>(drained->Write("a", 1));
            drained->Flush(); // taken whole: its notice waits for the event loop
            static_cast<void>(gathering->Write("b", 1));
            const TExitHook stop(
                [&] {
                    // The gathered `b` is sent while `exit` is running its handlers.
                    gathering->Flush();
                    static_cast<void>(drained->Write("c", 1));
                    drained->Flush();
                    // Both writers are freed after the thread's own objects have gone, so whatever
                    // they share must still be reachable.
                    drained.reset();
                    gathering.reset();
                    // Each peer must hold every byte its writer was given, with `drained`
                    // delivering `a` and `c` in order.
                    const bool sent = pairA.ReadAll() == "ac" && pairB.ReadAll() == "b";
                    const char* said = sent ? "stopped\n" : "lost bytes\n";
                    // The death test matches "stopped" against what the child wrote to standard
                    // error.
                    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, said, std::strlen(said));
                },
                std::chrono::seconds(10));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "stopped");
}
