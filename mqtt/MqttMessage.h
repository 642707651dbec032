#pragma once
// One message to or from an MQTT broker.
#include <QByteArray>
#include <string>

namespace kv27 {

struct MqttMessage {
  std::string topic;
  QByteArray payload;
  int qos = 0;
  bool retain = false;
};

}  // namespace kv27
