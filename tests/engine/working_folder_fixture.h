#pragma once

#include "netpack/tick_triggers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A main window on a working folder of the test's own: the registry store names a temporary folder and
// the device folders are empty, so the machine's own folders and ports stay out of the test.
template <typename TForm> class WorkingFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("logs"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("sysroot"));
        WriteFile("registry.ini", "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + Path("data") + "\r\n");
        qputenv("PYLFEX5_REGISTRY", dir.filePath("registry.ini").toLocal8Bit());
        qputenv("PYLFEX5_SYSROOT", dir.filePath("sysroot").toLocal8Bit());
    }

    void TearDown() override
    {
        form.reset();
        SetTriggerClock({});
        qunsetenv("PYLFEX5_REGISTRY");
        qunsetenv("PYLFEX5_SYSROOT");
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    void WriteFile(const char* name, const std::string& text) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm> form;
};
