#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes the URLs the desktop would open, so that no browser starts.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};
