/*
 * Tests how the service form decides whether it runs as a service: the start identifier it
 * expects, and the names it gives itself when started from a desktop.
 */
#include "engine/serv_form.h"
#include "platform/service/service_application.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceMode, StartIdentifierIsTheMarkerAndTheObjectName)
{
    // The marker's length is pinned here, so a change to the marker fails before the identifier
    // comparison below.
    ASSERT_EQ(std::string(StartedByScm).size(), 17u);
    EXPECT_EQ(StartIdentifier(), std::string(StartedByScm) + "-ServForm");
}

TEST(ServiceMode, DesktopStartIsNoServiceAndNamesTheService)
{
    // The argument list has no start identifier, so the form must not enter service mode.
    const TServiceApplication application(QStringList{"pylfex5"}, StartIdentifier());
    TServForm servForm(application);
    EXPECT_FALSE(servForm.ServiceMode());
    EXPECT_EQ(servForm.objectName(), "ServForm");
    EXPECT_EQ(servForm.ServiceName, "Pylfex5Service");
    EXPECT_EQ(servForm.DisplayName, "Pylfex5 Service");
    EXPECT_EQ(servForm.Description, "Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022");
}

} // namespace
