#pragma once

#include <string>

// How the log says that a value given in the settings is not the one used: what it is, the value given, how
// it was replaced and the value used, as in "Clients 5,000 Capped to the Maximum 2,000". An empty value
// given shows as "".
inline std::string ReplacedValueText(const std::string& what, const std::string& given,
                                     const std::string& how, const std::string& used)
{
    return what + " " + (given.empty() ? std::string("\"\"") : given) + " " + how + " " + used;
}
