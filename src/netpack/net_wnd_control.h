#pragma once

#include <QObject>

// Base of the pack's components: a QObject owned by its owner and living on the owner's (the main)
// thread, so that every socket, timer and lookup event reaches it there. Tag is free for the owner.
class TNetWndControl : public QObject
{
    Q_OBJECT

public:
    explicit TNetWndControl(QObject* owner = nullptr) : QObject(owner) {}

    int Tag = 0;
};
