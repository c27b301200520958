// Shared by the fuzz targets: a property that must hold, checked in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

inline void Require(bool holds, const std::string& property) { Require(holds, property.c_str()); }

inline std::string_view AsText(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
