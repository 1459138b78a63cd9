// Text of the screens' plain C++ controllers, handed to QML.
#pragma once

#include <QString>
#include <string_view>

namespace quorvex {

inline QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quorvex
