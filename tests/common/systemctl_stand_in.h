#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// A stand-in for systemctl in a folder of its own: it records each call's arguments as one line,
// answers "is-system-running" with the state the test sets, and exits with the code the test sets.
class TSystemctlStandIn
{
public:
    explicit TSystemctlStandIn(const QString& folder) : folder_(folder)
    {
        QDir().mkpath(folder_);
        QFile script(Path());
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\n"
                         "here=$(dirname \"$0\")\n"
                         "echo \"$*\" >> \"$here/calls\"\n"
                         "if [ \"$1\" = is-system-running ]; then cat \"$here/state\"; fi\n"
                         "exit $(cat \"$here/exit-code\")\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        SetSystemState("running");
        SetExitCode(0);
    }

    QString Path() const { return folder_ + "/systemctl"; }

    void SetSystemState(const char* state) const { Write("state", QByteArray(state) + "\n"); }
    void SetExitCode(int code) const { Write("exit-code", QByteArray::number(code) + "\n"); }

    // The calls so far, one "arguments" text each, without the state queries.
    QStringList Calls() const
    {
        QFile file(folder_ + "/calls");
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList calls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        calls.removeAll(QStringLiteral("is-system-running"));
        return calls;
    }

private:
    void Write(const char* name, const QByteArray& text) const
    {
        QFile file(folder_ + "/" + name);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text);
        }
    }

    QString folder_;
};
