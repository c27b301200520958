/*
 * Keeps one Mersenne Twister for the program, created on first use; until Randomize reseeds it
 * from the clock and the random device, RandomBelow repeats the same sequence on every run.
 */
#include "support/Random.h"

#include <chrono>
#include <random>

namespace {

std::mt19937& Generator() {
  static std::mt19937 generator;
  return generator;
}

}  // namespace

void Randomize() {
  auto clock = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::random_device device;
  std::seed_seq seed{static_cast<unsigned>(clock), static_cast<unsigned>(clock >> 32), device(), device()};
  Generator().seed(seed);
}

std::int32_t RandomBelow(std::int32_t upper) {
  return std::uniform_int_distribution<std::int32_t>(0, upper - 1)(Generator());
}
