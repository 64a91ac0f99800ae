#include "platform/desktop/application_events.h"

#include <QThread>

TApplicationEvents::TApplicationEvents(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool TApplicationEvents::notify(QObject* receiver, QEvent* event)
{
    // Only the main thread's events: the handler is set and cleared there, and logs as the main thread.
    if (!OnException || QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        OnException(std::current_exception());
        return false;
    }
}

bool TApplicationEvents::event(QEvent* event)
{
    if (event->type() == QEvent::Quit) {
        emit quitEvent();
    }
    return QApplication::event(event);
}
