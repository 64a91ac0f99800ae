/*
 * Builds the help page's path and opens it in the desktop's browser at a per-topic anchor, putting
 * the reason into errText when the page is missing or cannot be opened.
 */
#include "platform/help_topic.h"

#include "platform/code_page.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

std::string HelpFilePath(const std::string& progDir)
{
    return progDir + "/pylfex5.html";
}

bool OpenHelpTopic(const std::string& helpFile, int topic, std::string& errText)
{
    errText.clear();
    const QString path = AnsiToQString(helpFile);
    if (!QFileInfo(path).isFile()) {
        errText = "Help File Not Found - " + helpFile;
        return false;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // Topic 12 gives the fragment "topic12", so the URL ends in "#topic12".
    url.setFragment(QStringLiteral("topic%1").arg(topic));
    if (!QDesktopServices::openUrl(url)) {
        errText = "Failed to Open Help File - " + helpFile;
        return false;
    }
    return true;
}
