// Helpers shared by the tests of the material skin records: the error a call
// throws, and the fixture files of the skins.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "platform/failure.h"

namespace quorvex::material_skin_test {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <class E>
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

inline std::string fixtureText(const std::string& relativePath) {
  const auto path = std::filesystem::path(LUMETRA_TEST_DATA_DIR) / "skins" / relativePath;
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace quorvex::material_skin_test
