#pragma once
// The one way in which the main window speaks to the operator outside the
// monitor box: a modal message with an OK button. The window shows it through
// this seam so that tests can read what it said without a box blocking.
#include <QString>
#include <vector>

class QWidget;

namespace kv27 {

enum class MessageIcon { kNone, kInformation, kWarning };

struct OperatorMessage {
  MessageIcon icon;
  QString title;  // empty: the application's default title
  QString text;
};

class OperatorMessages {
 public:
  virtual ~OperatorMessages() = default;
  // Shows `message` and returns once the operator has dismissed it.
  virtual void Show(const OperatorMessage& message) = 0;
};

// Modal QMessageBox with an OK button over `parent` (which may be null).
class MessageBoxMessages : public OperatorMessages {
 public:
  explicit MessageBoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Show(const OperatorMessage& message) override;

 private:
  QWidget* parent_;
};

// Keeps every message and returns at once, as if OK had been pressed.
class RecordingMessages : public OperatorMessages {
 public:
  void Show(const OperatorMessage& message) override { shown.push_back(message); }
  // The texts shown, in order.
  std::vector<QString> Texts() const;
  void Clear() { shown.clear(); }
  std::vector<OperatorMessage> shown;
};

}  // namespace kv27
