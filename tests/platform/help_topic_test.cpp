/*
 * Tests HelpFilePath and OpenHelpTopic, with UrlCatcher recording the file URLs handed to the
 * desktop. In an empty temporary folder the page is reported missing and nothing opens. Once an
 * empty page file exists, topic 61 opens exactly once at anchor "topic61".
 */
#include "platform/help_topic.h"
#include "url_catcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>


TEST(HelpTopic, MissingPageIsReportedAndNothingOpens)
{
    QTemporaryDir dir;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    std::string errText;
    // HelpFilePath appends the page name to the folder, giving the folder plus "/pylfex5.html" as
    // the expected error shows.
    const std::string helpFile = HelpFilePath(dir.path().toStdString());
    EXPECT_FALSE(OpenHelpTopic(helpFile, 61, errText));
    EXPECT_EQ(errText, "Help File Not Found - " + dir.path().toStdString() + "/pylfex5.html");
    EXPECT_TRUE(catcher.urls.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(HelpTopic, PresentPageOpensAtTheTopicAnchor)
{
    QTemporaryDir dir;
    QFile page(dir.filePath("pylfex5.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    std::string errText = "old";
    // The error text starts as "old" so the test shows a success empties it.
    EXPECT_TRUE(OpenHelpTopic(HelpFilePath(dir.path().toStdString()), 61, errText));
    EXPECT_TRUE(errText.empty());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front().toLocalFile(), dir.filePath("pylfex5.html"));
    EXPECT_EQ(catcher.urls.front().fragment(), "topic61");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}
