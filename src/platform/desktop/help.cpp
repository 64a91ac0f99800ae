/*
 * Checks that the help page is a readable file, then hands its file URL, anchored at the topic, to
 * the desktop's default handler.
 */
#include "platform/desktop/help.h"

#include "platform/code_page.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

bool OpenHelpTopic(const std::string& helpFile, int topic, std::string& errorText)
{
    errorText.clear();
    const QString path = QFile::decodeName(NativeFileName(helpFile));
    const QFileInfo page(path);
    if (!page.isFile() || !page.isReadable()) {
        errorText = "Help File Not Found: " + helpFile;
        return false;
    }
    QUrl url = QUrl::fromLocalFile(page.absoluteFilePath());
    // Topic 61 gives the fragment "topic61".
    url.setFragment(QStringLiteral("topic%1").arg(topic));
    if (!QDesktopServices::openUrl(url)) {
        errorText = "No Browser Opened the Help File: " + helpFile;
        return false;
    }
    return true;
}
