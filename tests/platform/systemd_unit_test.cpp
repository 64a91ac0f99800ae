/*
 * Checks the systemd unit text built from a service definition. A program path with blanks is
 * quoted on ExecStart while WorkingDirectory stays bare. A folder holding a percent, dollar,
 * quote, backslash, newline or tab gives an empty text instead of a unit.
 */
#include "platform/service/systemd_unit.h"

#include <gtest/gtest.h>

namespace {

TServiceDefinition Definition(const std::string& folder)
{
    return {"Pylfex5Service", "Banner", folder + "/pylfex5", "/startedbyscm:ID", folder};
}

TEST(SystemdUnit, ProgramPathWithBlanksIsQuoted)
{
    const std::string text = SystemdUnitText(Definition("/opt/data streams"));
    EXPECT_NE(text.find("\nExecStart=\"/opt/data streams/pylfex5\" /startedbyscm:ID\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nWorkingDirectory=/opt/data streams\n"), std::string::npos) << text;
}

TEST(SystemdUnit, PathsSystemdWouldReadOtherwiseAreRefused)
{
    // With the newline case, the folder would otherwise add an ExecStartPre line of its own to the
    // unit.
    for (const char* folder : {"/opt/100%", "/opt/$HOME", "/opt/a\"b", "/opt/a'b", "/opt/a\\b",
                               "/opt/a\nExecStartPre=/bin/rm", "/opt/a\tb"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(SystemdUnitText(Definition(folder)), "");
    }
}

} // namespace
