/*
 * Tests OpenHelpTopic against a help page written into a temporary folder. A TBrowser registered
 * as the handler for file URLs records each URL the desktop would open. The tests can then check
 * the page path and its "topic61" anchor, and the error text given for a missing page, a folder
 * path, or no browser.
 */
#include "platform/desktop/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <string>

namespace {

// Stands for the desktop's browser.
class TBrowser : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    // The name matches the slot name passed to setUrlHandler, so QDesktopServices calls it for
    // each file URL and it appends that URL to Opened.
    void Open(const QUrl& url) { Opened << url; }
};

class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile page(dir.filePath("pylfex5.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html></html>");
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
};

TEST_F(HelpTest, OpensTheTopicAnchorOfThePageInTheBrowser)
{
    TBrowser browser;
    QDesktopServices::setUrlHandler("file", &browser, "Open");
    // Starts non-empty to show that a success clears the error text.
    std::string errorText = "earlier";
    const bool opened = OpenHelpTopic(Path("pylfex5.html"), HelpTopic, errorText);
    // Unregistered right after the call so no later test reaches this browser once it is destroyed
    // at the end of the test.
    QDesktopServices::unsetUrlHandler("file");

    EXPECT_TRUE(opened);
    EXPECT_EQ(errorText, "");
    ASSERT_EQ(browser.Opened.size(), 1);
    EXPECT_EQ(browser.Opened.front().toLocalFile(), dir.filePath("pylfex5.html"));
    EXPECT_EQ(browser.Opened.front().fragment(), "topic61");
}

TEST_F(HelpTest, MissingPageOrNoBrowserIsTold)
{
    const struct
    {
        std::string helpFile;
        std::string errorText;
    } cases[] = {
        {Path("missing.html"), "Help File Not Found: " + Path("missing.html")},
        {dir.path().toStdString(), "Help File Not Found: " + dir.path().toStdString()},
        // The offscreen platform hands no page to a browser.
        {Path("pylfex5.html"), "No Browser Opened the Help File: " + Path("pylfex5.html")},
    };
    // With no handler set, the page that exists still fails, because nothing accepts the URL; a
    // folder path is reported like a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helpFile);
        std::string errorText;
        EXPECT_FALSE(OpenHelpTopic(c.helpFile, HelpTopic, errorText));
        EXPECT_EQ(errorText, c.errorText);
    }
}

} // namespace

#include "help_test.moc"
