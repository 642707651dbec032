#pragma once

namespace kv27 {

// "Let pending window events run" from inside a handler. Time does not move
// because of it; whatever is already due runs.

class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void DoEvents() = 0;
};

}  // namespace kv27
