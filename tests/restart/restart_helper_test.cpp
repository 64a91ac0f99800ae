/*
 * Runs the dravon5boot helper as a child process. It checks that the helper starts the dravon5
 * program beside it, in that program's folder, and prints a Started OK or Failed to Start line
 * naming it. The fixture copies the helper into a fresh folder, writes a shell script as the
 * companion, and times each run from its start. It then waits for the marker file the script
 * leaves.
 */
#include "wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The delay -restart adds, in milliseconds; runs without it must see the marker sooner.
constexpr qint64 RestartDelayMs = 3000;

// The helper and, when wanted, a companion script in a folder whose path holds blanks. The script writes
// the folder it was started in to a marker file in that folder.
class RestartHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        ASSERT_TRUE(QDir(base.path()).mkpath("boot folder"));
        // The canonical path is kept, so it matches the folder the script reports and the path the
        // helper prints.
        folder = QFileInfo(base.filePath("boot folder")).canonicalFilePath();
        const QString helper = folder + "/dravon5boot";
        // The built helper is copied so that it finds its companion in this test folder.
        ASSERT_TRUE(QFile::copy(DRAVON5BOOT_PATH, helper));
        ASSERT_TRUE(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void WriteCompanion(QFile::Permissions permissions)
    {
        QFile script(folder + "/dravon5");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to marker.tmp and renames it, so marker appears only once its text is
        // complete.
        script.write("#!/bin/sh\npwd > marker.tmp && mv marker.tmp marker\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(permissions));
    }

    // Runs the helper to its end from the given current folder; its stdout, or a note when it failed.
    QByteArray Run(const QStringList& arguments, const QString& currentFolder)
    {
        QProcess helper;
        helper.setProgram(folder + "/dravon5boot");
        helper.setArguments(arguments);
        helper.setWorkingDirectory(currentFolder);
        elapsed.start();
        helper.start();
        // Waits at most 30 seconds; a hung helper is killed and reported rather than blocking the
        // test.
        if (!helper.waitForFinished(30000)) {
            helper.kill();
            helper.waitForFinished();
            return "(did not finish)";
        }
        // A crash or nonzero exit gives a note instead of output, so the comparison with the
        // expected line fails showing why.
        if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
            return "(exit code " + QByteArray::number(helper.exitCode()) + ")";
        }
        return helper.readAllStandardOutput();
    }

    QByteArray CompanionPathLine(const char* verdict) const
    {
        // The line the helper prints, ending in CRLF, with the companion's full path.
        return QByteArray(verdict) + ": " + QFile::encodeName(folder) + "/dravon5\r\n";
    }

    bool MarkerAppears() const
    {
        // Polls for up to 10 seconds, since the script may write its marker after the helper has
        // returned.
        return waitUntil([&] { return QFile::exists(folder + "/marker"); }, 10000);
    }

    QByteArray MarkerText() const
    {
        QFile marker(folder + "/marker");
        // trimmed drops the newline pwd writes.
        return marker.open(QIODevice::ReadOnly) ? marker.readAll().trimmed() : QByteArray("(no marker)");
    }

    QTemporaryDir base;
    QString folder;
    QElapsedTimer elapsed;
};

TEST_F(RestartHelperTest, StartsTheCompanionAtOnceInItsOwnFolder)
{
    WriteCompanion(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only "-restart", in any letter case, as the first argument delays the start.
    const QStringList argumentSets[] = {{}, {"/restart"}, {"restart", "-restart"}};
    for (const QStringList& arguments : argumentSets) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Removed first so each argument set waits for a marker of its own run.
        QFile::remove(folder + "/marker");
        EXPECT_EQ(Run(arguments, folder), CompanionPathLine("Started OK"));
        ASSERT_TRUE(MarkerAppears());
        EXPECT_LT(elapsed.elapsed(), RestartDelayMs);
        EXPECT_EQ(MarkerText(), QFile::encodeName(folder));
    }
}

TEST_F(RestartHelperTest, RestartOptionDelaysTheStartByThreeSeconds)
{
    WriteCompanion(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Run({"-RESTART"}, folder), CompanionPathLine("Started OK"));
    ASSERT_TRUE(MarkerAppears());
    // Capital letters also delay, and the time counts from the helper's start in Run.
    EXPECT_GE(elapsed.elapsed(), RestartDelayMs);
}

TEST_F(RestartHelperTest, StartsTheCompanionBesideItselfFromAnotherCurrentFolder)
{
    WriteCompanion(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    EXPECT_EQ(Run({}, elsewhere.path()), CompanionPathLine("Started OK"));
    ASSERT_TRUE(MarkerAppears());
    EXPECT_EQ(MarkerText(), QFile::encodeName(folder));
    // The script ran in the helper's folder, not in the caller's current folder.
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("marker")));
}

TEST_F(RestartHelperTest, ReportsACompanionThatCannotStart)
{
    // Absent.
    EXPECT_EQ(Run({}, folder), CompanionPathLine("Failed to Start"));
    // Present but not executable.
    WriteCompanion(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(Run({}, folder), CompanionPathLine("Failed to Start"));
    // The script without execute permission never ran, so no marker exists.
    EXPECT_FALSE(QFile::exists(folder + "/marker"));
}

} // namespace
