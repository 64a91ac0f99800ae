/*
 * Checks AppendDatedLogLine. It reads its first argument as a FormatDateTime pattern for the file
 * name, and it appends one line to the file that pattern names today, stamped hh:nn:ss and ended
 * by CR LF. The cases are an absolute name, a name relative to the program folder, a folder that
 * does not exist, and several threads writing to one file.
 */
#include "helpers/date_time_format.h"
#include "helpers/dated_log_line.h"
#include "scoped_format_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QByteArray FileContent(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file a pattern names today, and the pattern itself: the folder as quoted text, then the date.
struct DatedFile
{
    std::string Pattern;
    QString FileName;
};

// The folder and prefix are quoted so that letters in the path, such as "d" or "m", are copied
// rather than read as specifiers. The expected name is built with the same FormatDateTime call.
DatedFile TodaysFile(const QString& folder, const std::string& prefix)
{
    const std::string quotedFolder = "\"" + folder.toStdString() + "/" + prefix + "\"";
    return {quotedFolder + "yyyymmdd\".log\"",
            folder + "/" + QString::fromStdString(prefix + FormatDateTime("yyyymmdd", Now())) + ".log"};
}

TEST(AppendDatedLogLine, AbsoluteNameGetsOneStampedLinePerCall)
{
    const ScopedFormatSettings settings;
    QTemporaryDir folder;
    const DatedFile file = TodaysFile(folder.path(), "pylfex5-");

    AppendDatedLogLine(file.Pattern, "FormMain Create Start");
    AppendDatedLogLine(file.Pattern, "WMCMSTARTUP started");

    const QRegularExpression twoLines("^\\d\\d:\\d\\d:\\d\\d FormMain Create Start\\r\\n"
                                      "\\d\\d:\\d\\d:\\d\\d WMCMSTARTUP started\\r\\n$");
    EXPECT_TRUE(twoLines.match(QString::fromLatin1(FileContent(file.FileName))).hasMatch())
        << FileContent(file.FileName).toStdString();
}

TEST(AppendDatedLogLine, RelativeNameLiesInTheProgramFolder)
{
    const std::string pattern = "\"pylfex5-dated-line-test-\"yyyymmdd\".log\"";
    const QString fileName = QCoreApplication::applicationDirPath() + "/pylfex5-dated-line-test-" +
                             QString::fromStdString(FormatDateTime("yyyymmdd", Now())) + ".log";
    // Removing the file first stops text from an earlier run on the same day from passing the
    // check. Removing it again afterwards leaves the program folder as it was.
    QFile::remove(fileName);

    AppendDatedLogLine(pattern, "Service Start");

    EXPECT_TRUE(FileContent(fileName).endsWith(" Service Start\r\n"));
    QFile::remove(fileName);
}

TEST(AppendDatedLogLine, LineThatCannotBeWrittenIsDroppedQuietly)
{
    QTemporaryDir folder;
    const DatedFile file = TodaysFile(folder.path() + "/missing-folder", "svc-");

    AppendDatedLogLine(file.Pattern, "lost");

    // The line is lost without any sign, and the missing folder is not created to take it.
    EXPECT_FALSE(QFile::exists(file.FileName));
    EXPECT_FALSE(QFile::exists(folder.path() + "/missing-folder"));
}

TEST(AppendDatedLogLine, WritersOnSeveralThreadsNeverMixTheirLines)
{
    const ScopedFormatSettings settings;
    QTemporaryDir folder;
    const DatedFile file = TodaysFile(folder.path(), "svc-");
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 50;

    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < linesPerThread; ++i) {
                AppendDatedLogLine(file.Pattern,
                                   "writer " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }

    // 4 threads of 50 lines give 200 lines. Splitting on '\n' leaves an empty 201st part after the
    // last CR LF, and each real part keeps its '\r'.
    const QList<QByteArray> lines = FileContent(file.FileName).split('\n');
    ASSERT_EQ(lines.size(), threadCount * linesPerThread + 1);
    const QRegularExpression wholeLine("^\\d\\d:\\d\\d:\\d\\d writer \\d line \\d+\\r$");
    for (int i = 0; i < threadCount * linesPerThread; ++i) {
        EXPECT_TRUE(wholeLine.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].toStdString();
    }
}

} // namespace
