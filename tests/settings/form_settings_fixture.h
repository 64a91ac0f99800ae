#pragma once

#include "fake_serial_machine.h"
#include "settings/form_settings.h"
#include "settings/grid_model.h"
#include "settings/settings_grid.h"
#include "settings/spin_edit.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A settings window over a settings file in a folder of the test's own, on a machine whose serial ports
// the test makes; beeps and abandon questions are counted.
class FormSettingsTest : public ::testing::Test
{
protected:
    TFormSettings& Open()
    {
        form = std::make_unique<TFormSettings>(
            TSettingsPlaces{iniName, Path("certs") + "/", Path("pylfex5.html"), &ports});
        form->Beep = [this] { ++beeps; };
        form->ConfirmAbandon = [this] {
            ++questions;
            return answerYes;
        };
        return *form;
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    void WriteIni(const std::string& text) const
    {
        QFile file(QString::fromStdString(iniName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qsizetype>(text.size()));
    }

    std::string ReadIni() const
    {
        QFile file(QString::fromStdString(iniName));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // A port that is there now and a legacy port without its UART.
    void AddTwoPorts()
    {
        machine.AddDevice("usb1/1-3/1-3:1.0", "usb", "cdc_acm");
        machine.AddTty("ttyACM0", "usb1/1-3/1-3:1.0", "166:0", std::nullopt, {"E:ID_MODEL=Pico"});
        machine.AddDevice("platform/serial8250", "platform", "serial8250");
        machine.AddTty("ttyS1", "platform/serial8250", "4:65", 0);
    }

    static std::vector<std::string> Column(const TSettingsGrid* grid, int column)
    {
        std::vector<std::string> cells;
        for (int row = 0; row < grid->Model()->rowCount(); ++row) {
            cells.push_back(grid->Model()->Cell(column, row));
        }
        return cells;
    }

    // Edits a cell as the grid's editor would, through the cell check.
    static bool Edit(TSettingsGrid* grid, int column, int row, const std::string& value)
    {
        return grid->Model()->setData(grid->Model()->index(row, column), QString::fromStdString(value),
                                      Qt::EditRole);
    }

    std::string StatusText() const { return form->Status->currentMessage().toStdString(); }

    QTemporaryDir dir;
    FakeSerialMachine machine;
    TSerialPorts ports;
    std::string iniName = Path("pylfex5.ini");
    int beeps = 0;
    int questions = 0;
    bool answerYes = true;
    std::unique_ptr<TFormSettings> form;
};
