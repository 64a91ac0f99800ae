/*
 * Defines the program's exception classes and turns a caught exception into a trimmed message or a
 * class name. It prefers the fields of the program's own Exception over what() and the type name.
 */
#include "platform/exception.h"

#include "platform/text_trim.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

Exception::Exception(std::string message) : m_message(std::move(message))
{
}

Exception::Exception(std::string className, std::string message)
    : m_className(std::move(className)), m_message(std::move(message))
{
}

ERangeError::ERangeError() : Exception("ERangeError", "Range check error")
{
}

EIntOverflow::EIntOverflow() : Exception("EIntOverflow", "Integer overflow")
{
}

std::string ExceptionText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error)) {
        return TrimBlanksAndControls(own->Message());
    }
    return TrimBlanksAndControls(error.what());
}

std::string ExceptionText(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        // Rethrowing is the only way to reach the type inside an exception_ptr. Something thrown
        // that is no std::exception gives an empty text.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return ExceptionText(thrown);
    } catch (...) {
        return {};
    }
}

std::string ExceptionClassName(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error)) {
        return own->ClassName();
    }
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    // __cxa_demangle returns a malloc'ed name with status 0 on success; on any failure the raw
    // mangled name is returned.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}
