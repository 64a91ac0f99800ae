#pragma once

#include "helpers/date_time_format.h"
#include "helpers/table_text.h"
#include "systemctl_stand_in.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The built program, copied into a folder of the test's own (its program folder, where the service log
// lies), run from a working folder beside it, with its settings in a data folder named by the registry
// store, its information log in a log folder, and a stand-in for systemctl.
class ServiceProcessTest : public ::testing::Test
{
protected:
    static constexpr int StartBoundMs = 60000;
    // Well inside the stop handler's 120 s wait: a stop passes only when the wait ended on the main
    // window's word that all streams stopped, not on its time running out.
    static constexpr int StopBoundMs = 90000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QFileInfo(dir.path()).canonicalFilePath();
        for (const char* folder : {"prog", "work", "data", "logs", "sysroot", "units"}) {
            ASSERT_TRUE(QDir(root).mkpath(folder));
        }
        ASSERT_TRUE(QFile::copy(PYLFEX5_PROGRAM, ProgramPath()));
        ASSERT_TRUE(
            QFile::setPermissions(ProgramPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        WriteFile("registry.ini", "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + Path("data") + "\r\n");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PYLFEX5_REGISTRY", root + "/registry.ini");
        environment.insert("PYLFEX5_SYSROOT", root + "/sysroot");
        environment.insert("PYLFEX5_SYSTEMCTL", systemctl.Path());
        environment.insert("PYLFEX5_UNIT_DIR", root + "/units");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProgram(ProgramPath());
        process.setWorkingDirectory(root + "/work");
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString ProgramPath() const { return root + "/prog/pylfex5"; }
    std::string Path(const char* name) const { return (root + "/" + name).toStdString(); }

    void WriteFile(const char* name, const std::string& text) const
    {
        QFile file(root + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    // Settings with the information log in the log folder and one network channel of the given protocol,
    // clients and remote port, sending a numbered line each second; both folders are named from root.
    void WriteSettings(const std::string& options, const std::string& protocol, int clients, quint16 port,
                       const char* settingsFolder = "data", const char* logFolder = "logs") const
    {
        const std::vector<std::vector<std::string>> dataTypes = {
            {"Numbered", "Simple Text", "line \\#0", "False"}};
        const std::vector<std::vector<std::string>> network = {
            {"Stream", protocol, "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1", std::to_string(port),
             std::to_string(clients), "0", "Numbered", "Each Second", "1", "1", "", ""}};
        WriteFile((std::string(settingsFolder) + "/pylfex5.ini").c_str(),
                  "[FormMain]\r\nNetworkNoPing_Checked=True\r\nLogFileEnabled_Checked=True\r\n"
                  "LogFileDir_Text=" +
                      Path(logFolder) + "\r\n" + options + "DataType=" + WriteTableText(dataTypes) +
                      "\r\nNetwork=" + WriteTableText(network) + "\r\nComPort=\r\n");
    }

    bool Start(const QStringList& arguments)
    {
        process.setArguments(arguments);
        process.start();
        return process.waitForStarted(StartBoundMs);
    }

    void Signal(int signalNumber) const { ::kill(static_cast<pid_t>(process.processId()), signalNumber); }

    // True when the program ended on its own within the bound with exit code 0.
    bool EndsCleanly(int boundMs = StopBoundMs)
    {
        return waitUntil([this] { return process.state() == QProcess::NotRunning; }, boundMs) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString ServiceLogName(const char* folder) const
    {
        return root + "/" + folder + "/pylfex5-" + QString::fromStdString(FormatDateTime("yyyymmdd", Now())) +
               ".log";
    }

    // The service log's events, without their time stamps; every line must carry one.
    QStringList ServiceLog() const
    {
        QFile file(ServiceLogName("prog"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList events;
        const QRegularExpression stamped("^\\d\\d:\\d\\d:\\d\\d (.*)$");
        for (const QString& line : QString::fromLatin1(file.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = stamped.match(line);
            events << (match.hasMatch() ? match.captured(1) : "(no time stamp) " + line);
        }
        return events;
    }

    bool WaitServiceLogged(const QString& event, int boundMs = StartBoundMs) const
    {
        return waitUntil([this, &event] { return ServiceLog().contains(event); }, boundMs);
    }

    QString InfoLogName(const QString& folder = "logs") const
    {
        return root + "/" + folder + "/pylfex-" + QString::fromStdString(FormatDateTime("yyyy-mm-dd", Now())) +
               ".txt";
    }

    QByteArray InfoLog(const QString& folder = "logs") const
    {
        QFile file(InfoLogName(folder));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool WaitInfoLogged(const QByteArray& text, int count = 1, int boundMs = StartBoundMs) const
    {
        return waitUntil([this, &text, count] { return InfoLog().count(text) >= count; }, boundMs);
    }

    // A channel counter the program saved in its settings file; -1 when it is missing.
    int SavedCounter(const char* key, const QString& folder = "data") const
    {
        QSettings ini(root + "/" + folder + "/pylfex5.ini", QSettings::IniFormat);
        return ini.value(QStringLiteral("NET1/") + key, -1).toInt();
    }

    QTemporaryDir dir;
    QString root;
    TSystemctlStandIn systemctl{dir.path() + "/bin"};
    QProcess process;
};
