#pragma once

#include <exception>
#include <string>

// Base of the program's own errors: a class name and a message, so that failures can be reported as
// "class name: message" or as the bare message.
class Exception : public std::exception
{
public:
    explicit Exception(std::string message);

    const std::string& ClassName() const noexcept { return m_className; }
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    Exception(std::string className, std::string message);

private:
    std::string m_className = "Exception";
    std::string m_message;
};

// A value outside the range an operation accepts.
class ERangeError : public Exception
{
public:
    ERangeError();
};

// An integer result that does not fit its type.
class EIntOverflow : public Exception
{
public:
    EIntOverflow();
};

// The message of an exception with blanks and control characters (codes 0 to 32) trimmed from both ends;
// nothing is added. Exceptions of the standard library give their what() text.
std::string ExceptionText(const std::exception& error);
// The same for whatever was thrown; an empty text for none or for a thrown non-exception.
std::string ExceptionText(const std::exception_ptr& error);

// The class name of one of our exceptions; for others the demangled type name.
std::string ExceptionClassName(const std::exception& error);
