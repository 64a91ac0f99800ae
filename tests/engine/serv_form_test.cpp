#include "engine/serv_form.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceMode, FromTheCommandLine)
{
    const std::string id = StartIdentifier();
    const QString scm = QString::fromStdString("/startedbyscm:" + id);
    struct Case
    {
        QStringList arguments;
        bool serviceMode;
    };
    const Case cases[] = {
        {{"pylfex5"}, false},
        {{"pylfex5", "-debug"}, true},
        {{"pylfex5", "/DEBUG"}, true},
        {{"pylfex5", "-Debug", "/install"}, false},
        {{"pylfex5", "/reinstall", "-debug"}, false},
        {{"pylfex5", "-debug", "-UNINSTALL"}, false},
        {{"pylfex5", "debug"}, false},
        {{"pylfex5", "--debug"}, false},
        {{"pylfex5", scm}, true},
        {{"pylfex5", scm.toUpper()}, true},
        {{"pylfex5", "-startedbyscm:" + QString::fromStdString(id).toLower()}, true},
        {{"pylfex5", "/startedbyscm:00000000-00000000-ServForm"}, false},
        {{"pylfex5", "/startedbyscm:"}, false},
        {{"-debug"}, false}, // the program's own name is no switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(IsServiceRun(c.arguments, id), c.serviceMode);
    }
}

TEST(ServiceMode, StartIdentifierIsTheMarkerAndTheObjectName)
{
    const std::string id = StartIdentifier();
    ASSERT_EQ(std::string(StartedByScm).size(), 17u);
    EXPECT_EQ(id, std::string(StartedByScm) + "-ServForm");
}

TEST(ServiceMode, DesktopStartIsNoServiceAndNamesTheService)
{
    TServForm servForm(QStringList{"pylfex5"});
    EXPECT_FALSE(servForm.ServiceMode());
    EXPECT_EQ(servForm.ServiceName, "Pylfex5Service");
    EXPECT_EQ(servForm.DisplayName, "Pylfex5 Service");
    EXPECT_EQ(servForm.Description, "Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022");
}

} // namespace
