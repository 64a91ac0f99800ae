/*
 * Tests how ExceptionText and ExceptionClassName describe exceptions of the Exception family,
 * standard exceptions and exception_ptr values. The local ESocketError subclass shows that a
 * derived class passes its own name to the Exception base, and that the name is what
 * ExceptionClassName reports.
 */
#include "platform/exception.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class ESocketError : public Exception
{
public:
    explicit ESocketError(std::string message) : Exception("ESocketError", std::move(message)) {}
};

} // namespace

TEST(Exception, TextIsTheTrimmedMessageWithNothingAdded)
{
    EXPECT_EQ(ExceptionText(Exception(" \t Socket closed.  \r\n")), "Socket closed.");
    // Trimming takes off the leading control byte 1 but keeps byte 127 at the end, so only the
    // lower control bytes count as blank.
    EXPECT_EQ(ExceptionText(ESocketError("\x01refused\x7f")), "refused\x7f"); // 127 is no control here
    EXPECT_EQ(ExceptionText(std::runtime_error("  disk full ")), "disk full");
    EXPECT_EQ(ExceptionText(Exception("   ")), "");
}

TEST(Exception, TextOfWhateverWasThrown)
{
    EXPECT_EQ(ExceptionText(std::exception_ptr()), "");
    // A null exception_ptr and a thrown int both give empty text, since neither carries a message.
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(42)), "");
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(ERangeError())), "Range check error");
    try {
        throw ESocketError(" timed out ");
    } catch (...) {
        EXPECT_EQ(ExceptionText(std::current_exception()), "timed out");
    }
}

TEST(Exception, ClassNames)
{
    EXPECT_EQ(ExceptionClassName(Exception("x")), "Exception");
    EXPECT_EQ(ExceptionClassName(ERangeError()), "ERangeError");
    EXPECT_EQ(ExceptionClassName(EIntOverflow()), "EIntOverflow");
    EXPECT_EQ(ExceptionClassName(ESocketError("x")), "ESocketError");
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
    EXPECT_EQ(ESocketError("lost").Message(), "lost");
    EXPECT_STREQ(ESocketError("lost").what(), "lost");
}
