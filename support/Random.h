// The module's pseudo-random generator, seeded when the plug-in starts.
#pragma once

#include <cstdint>

void Randomize();
// A draw from 0 to upper - 1 (upper > 0).
std::int32_t RandomBelow(std::int32_t upper);
