#pragma once
// The one way in which the main window speaks to the operator outside the
// monitor box: a modal message with an OK button, or a modal question (a file
// to write or read, a number). The window asks through this seam so that
// tests can read what it said and answer without a box blocking.
#include <QString>
#include <functional>
#include <optional>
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
  // Asks for the name of a file to write, offering `suggested` and the file
  // kinds of `filter` (Qt's "Name (*.ext);;..." form, the first chosen;
  // empty: any file); empty when the operator declines. Without an operator
  // to ask: empty.
  virtual QString AskSaveFileName(const QString& title, const QString& suggested,
                                  const QString& filter) {
    (void)title;
    (void)suggested;
    (void)filter;
    return QString();
  }
  // Asks for the name of an existing file to read, starting in `directory`
  // (empty: the current one), offering the file kinds of `filter` as above;
  // empty when the operator declines. Without an operator to ask: empty.
  virtual QString AskOpenFileName(const QString& title, const QString& directory,
                                  const QString& filter) {
    (void)title;
    (void)directory;
    (void)filter;
    return QString();
  }
  // Shows Qt's own About box (its version and licence) under `title`.
  // Without an operator to show it to: nothing.
  virtual void ShowAboutQt(const QString& title) { (void)title; }
  // Asks for a whole number from `min` to `max`, offering `value`, under
  // `title` with `label` beside the field; none when the operator declines.
  // Without an operator to ask: none.
  virtual std::optional<int> AskInteger(const QString& title, const QString& label, int value,
                                        int min, int max) {
    (void)title;
    (void)label;
    (void)value;
    (void)min;
    (void)max;
    return std::nullopt;
  }
};

// Modal QMessageBox with an OK button over `parent` (which may be null).
class MessageBoxMessages : public OperatorMessages {
 public:
  explicit MessageBoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Show(const OperatorMessage& message) override;
  void ShowAboutQt(const QString& title) override;
  // File dialogs over the parent.
  QString AskSaveFileName(const QString& title, const QString& suggested,
                          const QString& filter) override;
  QString AskOpenFileName(const QString& title, const QString& directory,
                          const QString& filter) override;
  // A QInputDialog over the parent.
  std::optional<int> AskInteger(const QString& title, const QString& label, int value, int min,
                                int max) override;

 private:
  QWidget* parent_;
};

// Keeps every message and returns at once, as if OK had been pressed.
class RecordingMessages : public OperatorMessages {
 public:
  void Show(const OperatorMessage& message) override {
    shown.push_back(message);
    if (whileShown) whileShown();
  }
  // Runs inside each Show, as the event loop runs while a modal box waits
  // for its OK (a test lets time pass there).
  std::function<void()> whileShown;
  void ShowAboutQt(const QString& title) override { aboutQtShown.push_back(title); }
  std::vector<QString> aboutQtShown;  // the titles, one per showing
  // Answers with `saveFileName` (empty: declined) and keeps the question.
  QString AskSaveFileName(const QString& title, const QString& suggested,
                          const QString& filter) override {
    askedSaveFileName.push_back({title, suggested});
    saveFilters.push_back(filter);
    return saveFileName;
  }
  // Answers with `openFileName` (empty: declined) and keeps the question.
  QString AskOpenFileName(const QString& title, const QString& directory,
                          const QString& filter) override {
    askedOpenFileName.push_back({title, directory});
    openFilters.push_back(filter);
    return openFileName;
  }
  QString saveFileName;
  std::vector<std::pair<QString, QString>> askedSaveFileName;  // (title, suggested)
  std::vector<QString> saveFilters;                            // one per question
  QString openFileName;
  std::vector<std::pair<QString, QString>> askedOpenFileName;  // (title, directory)
  std::vector<QString> openFilters;
  // Answers with `integerAnswer` (none: declined) and keeps the question.
  std::optional<int> AskInteger(const QString& title, const QString& label, int value, int min,
                                int max) override {
    askedInteger.push_back({title, label, value, min, max});
    return integerAnswer;
  }
  struct IntegerQuestion {
    QString title;
    QString label;
    int value, min, max;
  };
  std::optional<int> integerAnswer;
  std::vector<IntegerQuestion> askedInteger;
  // The texts shown, in order.
  std::vector<QString> Texts() const;
  void Clear() {
    shown.clear();
    aboutQtShown.clear();
  }
  std::vector<OperatorMessage> shown;
};

}  // namespace kv27
