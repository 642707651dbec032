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
  // Asks for the name of a file to write, offering `suggested`; empty when
  // the operator declines. Without an operator to ask: empty.
  virtual QString AskSaveFileName(const QString& title, const QString& suggested) {
    (void)title;
    (void)suggested;
    return QString();
  }
  // Asks for the name of an existing file to read, starting in `directory`
  // (empty: the current one); empty when the operator declines. Without an
  // operator to ask: empty.
  virtual QString AskOpenFileName(const QString& title, const QString& directory) {
    (void)title;
    (void)directory;
    return QString();
  }
};

// Modal QMessageBox with an OK button over `parent` (which may be null).
class MessageBoxMessages : public OperatorMessages {
 public:
  explicit MessageBoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Show(const OperatorMessage& message) override;
  // File dialogs over the parent.
  QString AskSaveFileName(const QString& title, const QString& suggested) override;
  QString AskOpenFileName(const QString& title, const QString& directory) override;

 private:
  QWidget* parent_;
};

// Keeps every message and returns at once, as if OK had been pressed.
class RecordingMessages : public OperatorMessages {
 public:
  void Show(const OperatorMessage& message) override { shown.push_back(message); }
  // Answers with `saveFileName` (empty: declined) and keeps the question.
  QString AskSaveFileName(const QString& title, const QString& suggested) override {
    askedSaveFileName.push_back({title, suggested});
    return saveFileName;
  }
  // Answers with `openFileName` (empty: declined) and keeps the question.
  QString AskOpenFileName(const QString& title, const QString& directory) override {
    askedOpenFileName.push_back({title, directory});
    return openFileName;
  }
  QString saveFileName;
  std::vector<std::pair<QString, QString>> askedSaveFileName;  // (title, suggested)
  QString openFileName;
  std::vector<std::pair<QString, QString>> askedOpenFileName;  // (title, directory)
  // The texts shown, in order.
  std::vector<QString> Texts() const;
  void Clear() { shown.clear(); }
  std::vector<OperatorMessage> shown;
};

}  // namespace kv27
