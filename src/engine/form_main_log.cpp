#include "engine/form_main.h"
#include "engine/info_log.h"

#include <QThread>

void TFormMain::AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message)
{
    const TDateTime now = Now();
    std::string prefix;
    // The service thread logs only without a channel, so it never reads the channel table.
    if (QThread::currentThread() == thread()) {
        CurTime = now;
        prefix = ChannelPrefix(Tables, channel);
    }
    infoLog_->AddInfoLog(prefix, kind, message, now);
}

void TFormMain::FlushInfoLog()
{
    infoLog_->FlushInfoLog();
}

void TFormMain::CloseInfoLog()
{
    infoLog_->CloseInfoLog();
}
