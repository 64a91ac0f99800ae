#pragma once

#include "helpers/tick_targets.h"

#include <initializer_list>

// When a connection was made and when it last received and sent, as 32-bit ticks.
struct TNetActivityCounter
{
    void SetConnected()
    {
        ConnectTick = TickNow();
        LastRecvTick = ConnectTick;
        LastSendTick = ConnectTick;
    }
    // The latest of the three ticks, measured on the tick circle from the connect tick.
    TTickValue LastActivity() const
    {
        TTickValue latest = ConnectTick;
        for (TTickValue tick : {LastRecvTick, LastSendTick}) {
            if (static_cast<TTickValue>(tick - ConnectTick) > static_cast<TTickValue>(latest - ConnectTick)) {
                latest = tick;
            }
        }
        return latest;
    }

    TTickValue ConnectTick = 0;
    TTickValue LastRecvTick = 0;
    TTickValue LastSendTick = 0;
};
