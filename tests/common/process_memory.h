#pragma once

#include <cstdint>
#include <fstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer's runtime has it; not every compiler ships its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory the process holds now. Under the address sanitizer the resident size mostly shows its shadow
// and quarantine, so there the heap in use stands for it.
inline std::int64_t ProcessMemoryBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    std::ifstream statm("/proc/self/statm");
    std::int64_t totalPages = 0;
    std::int64_t residentPages = 0;
    statm >> totalPages >> residentPages;
    return residentPages * sysconf(_SC_PAGESIZE);
#endif
}
