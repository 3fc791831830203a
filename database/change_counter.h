#pragma once
// A process-wide counter that advances on every change that can move an
// item or drop a cached page buffer: pointers into pages that a provider
// resolved are valid only while the counter has not moved.

#include <cstdint>

std::uint64_t ChangeCounter();
void AdvanceChangeCounter();
