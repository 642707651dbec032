// The real message seam's questions: the file dialogs offer the file kinds
// they are given, the first one chosen, in save and in open alike; the
// number dialog offers the value within its range and gives back what was
// entered, or none when declined.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "ui/OperatorMessages.h"

namespace {

// Runs `ask`, which opens a modal dialog of type D; a timer finds the dialog
// and hands it to `answer`, which closes it. False when no such dialog came.
template <class D, class Ask, class Answer>
bool WithDialog(Ask ask, Answer answer) {
  bool found = false;
  int looks = 0;
  std::function<void()> look = [&] {
    if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
      found = true;
      answer(*dialog);
    } else if (++looks < 500) {
      QTimer::singleShot(10, look);
    }
  };
  QTimer::singleShot(0, look);
  ask();
  return found;
}

}  // namespace

TEST(MessageBoxMessages, FileDialogsOfferTheGivenKindsFirstOneChosen) {
  kv27::MessageBoxMessages messages;
  const QString filter = QStringLiteral("Backup files (*.json);;All files (*)");
  const std::function<QString()> asks[] = {
      [&] { return messages.AskSaveFileName("save", QStringLiteral("/tmp/x.json"), filter); },
      [&] { return messages.AskOpenFileName("open", QString(), filter); }};
  for (const auto& ask : asks) {
    QStringList filters;
    QString selected;
    QString answer = QStringLiteral("not asked");
    ASSERT_TRUE(WithDialog<QFileDialog>([&] { answer = ask(); },
                                        [&](QFileDialog& dialog) {
                                          filters = dialog.nameFilters();
                                          selected = dialog.selectedNameFilter();
                                          dialog.reject();
                                        }));
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(filters, (QStringList{"Backup files (*.json)", "All files (*)"}));
    EXPECT_EQ(selected, "Backup files (*.json)");
  }
}

TEST(MessageBoxMessages, AboutQtIsQtsOwnBoxUnderTheGivenTitle) {
  kv27::MessageBoxMessages messages;
  QString title, text;
  ASSERT_TRUE(WithDialog<QMessageBox>([&] { messages.ShowAboutQt(QStringLiteral("关于 Qt")); },
                                      [&](QMessageBox& box) {
                                        title = box.windowTitle();
                                        text = box.text() + box.informativeText();
                                        box.accept();
                                      }));
  EXPECT_EQ(title, QStringLiteral("关于 Qt"));
  EXPECT_TRUE(text.contains(QString::fromLatin1(qVersion()))) << text.toStdString();
}

TEST(MessageBoxMessages, TheNumberDialogOffersTheValueInItsRange) {
  kv27::MessageBoxMessages messages;
  std::optional<int> answer;
  int value = 0, min = 0, max = 0;
  QString label;
  ASSERT_TRUE(WithDialog<QInputDialog>(
      [&] { answer = messages.AskInteger("title", "pause (ms):", 50, 1, 1000); },
      [&](QInputDialog& dialog) {
        value = dialog.intValue();
        min = dialog.intMinimum();
        max = dialog.intMaximum();
        label = dialog.labelText();
        dialog.setIntValue(120);
        dialog.accept();
      }));
  EXPECT_EQ(value, 50);
  EXPECT_EQ(min, 1);
  EXPECT_EQ(max, 1000);
  EXPECT_EQ(label, "pause (ms):");
  EXPECT_EQ(answer, 120);

  answer = 7;
  ASSERT_TRUE(WithDialog<QInputDialog>(
      [&] { answer = messages.AskInteger("title", "pause (ms):", 50, 1, 1000); },
      [](QInputDialog& dialog) { dialog.reject(); }));
  EXPECT_FALSE(answer.has_value());
}
