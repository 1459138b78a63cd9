// Callbacks that hold their owner weakly: once the owner is gone they do
// nothing, so a late completion or timer can never touch a destroyed object.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quorvex::platform {

// weakCallback(self, &Owner::handle) or weakCallback(self, [](Owner&, args...) {...}):
// a callable taking the remaining arguments that calls `action` with the owner
// first, while the owner lives.
template <class Owner, class Action>
auto weakCallback(const std::shared_ptr<Owner>& owner, Action action) {
  return [weak = std::weak_ptr<Owner>(owner), action = std::move(action)](auto&&... arguments) {
    if (const std::shared_ptr<Owner> strong = weak.lock()) {
      std::invoke(action, *strong, std::forward<decltype(arguments)>(arguments)...);
    }
  };
}

}  // namespace quorvex::platform
