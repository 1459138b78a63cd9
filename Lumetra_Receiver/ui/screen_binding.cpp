// The shared bases of the screens' QML bindings.
#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

RecomputedScreenBinding::RecomputedScreenBinding(QObject* parent) : ScreenBinding(parent) {
  connect(this, &RecomputedScreenBinding::inputChanged, this, [this] { recompute(); });
}

}  // namespace quorvex
