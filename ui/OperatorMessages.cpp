/*
 * Puts messages and questions on screen as modal Qt dialogs over one parent widget, each call
 * returning once its dialog is closed, and reads back the texts kept by the recording
 * implementation.
 */
#include "ui/OperatorMessages.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace kv27 {

void MessageBoxMessages::Show(const OperatorMessage& message) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if (message.icon == MessageIcon::kInformation) icon = QMessageBox::Information;
  if (message.icon == MessageIcon::kWarning) icon = QMessageBox::Warning;
  const QString title =
      message.title.isEmpty() ? QGuiApplication::applicationDisplayName() : message.title;
  QMessageBox box(icon, title, message.text, QMessageBox::Ok, parent_);
  // exec runs a nested event loop, so timers and signals are still served while the box waits; a
  // caller must expect its own state to have changed when Show returns.
  box.exec();
}

void MessageBoxMessages::ShowAboutQt(const QString& title) { QMessageBox::aboutQt(parent_, title); }

QString MessageBoxMessages::AskSaveFileName(const QString& title, const QString& suggested,
                                            const QString& filter) {
  return QFileDialog::getSaveFileName(parent_, title, suggested, filter);
}

QString MessageBoxMessages::AskOpenFileName(const QString& title, const QString& directory,
                                            const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, title, directory, filter);
}

std::optional<int> MessageBoxMessages::AskInteger(const QString& title, const QString& label,
                                                  int value, int min, int max) {
  bool ok = false;
  // A cancelled getInt returns the offered value, so only ok tells a refusal from an accepted
  // default. The 1 is the step of the spin box.
  const int chosen = QInputDialog::getInt(parent_, title, label, value, min, max, 1, &ok);
  if (!ok) return std::nullopt;
  return chosen;
}

std::vector<QString> RecordingMessages::Texts() const {
  std::vector<QString> texts;
  for (const auto& m : shown) texts.push_back(m.text);
  return texts;
}

}  // namespace kv27
