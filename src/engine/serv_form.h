#pragma once

#include <QObject>
#include <QStringList>
#include <string>

// The fixed start marker of the service; the installed service's command line carries
// "/startedbyscm:" + StartIdentifier().
inline constexpr const char* StartedByScm = "5A0C17E2-9D43B6F1";
std::string StartIdentifier();

// True when the process runs as the service: the "debug" switch without "install", "reinstall" or
// "uninstall", or "startedbyscm:" with the start identifier. Switches begin with "-" or "/", any case.
bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier);

// Daily service log in the program's folder, one "hh:nn:ss text" line per event.
void ServiceLog(const std::string& text);

// The service object; made before the main window, it fixes ServiceMode.
class TServForm : public QObject
{
    Q_OBJECT

public:
    explicit TServForm(const QStringList& arguments, QObject* parent = nullptr);

    bool ServiceMode() const { return serviceMode_; }

    std::string ServiceName = "Pylfex5Service";
    std::string DisplayName = "Pylfex5 Service";
    std::string Description = "Pylfex5 Service";

private:
    void ServiceCreate(const QStringList& arguments);

    bool serviceMode_ = false;
};
