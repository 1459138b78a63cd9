// The desktop services of the windowed receiver: those of the system, with
// the main screen read from Qt.
#pragma once

#include "platform/application_services.h"

namespace quorvex {

class QtApplicationServices final : public platform::SystemApplicationServices {
 public:
  // Needs the Qt GUI application; read on the GUI thread.
  std::optional<platform::ScreenDescription> mainScreen() const override;
};

}  // namespace quorvex
