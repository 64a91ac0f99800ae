#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The application object. What escapes an event handler of the main thread goes to OnException, when set,
// and the program goes on; a quit that reaches the application (the end of the desktop session, or the program's own
// quit) is announced by quitEvent before the windows are closed.
class TApplicationEvents : public QApplication
{
    Q_OBJECT

public:
    TApplicationEvents(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    std::function<void(const std::exception_ptr&)> OnException;

signals:
    void quitEvent();

protected:
    bool event(QEvent* event) override;
};
