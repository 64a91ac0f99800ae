#pragma once

#include <string>

// Port names in the order people count them: letters without regard to case, runs of digits by their
// value, so ttyS2 comes before ttyS10 and ttyS10 before ttyUSB0. Equal names in this order (ttyS01 and
// ttyS1) fall back to their bytes, so no two different names are ever equal.
bool PortNameBefore(const std::string& a, const std::string& b);
