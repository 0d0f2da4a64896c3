#pragma once

#include <cstdint>

namespace tessary::bench {

// How many blocks the process has asked the heap for so far (malloc, calloc, realloc, the aligned
// forms, and so every operator new), counted on every thread. Only a program linked with
// allocation_counter.cpp counts; it takes the place of those C library functions there and hands
// each call on to the C library's own.
std::uint64_t allocationCalls();

}  // namespace tessary::bench
