// The file dialogs of the real message seam offer the file kinds they are
// given, the first one chosen, in save and in open alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "ui/OperatorMessages.h"

namespace {

struct Seen {
  QStringList filters;
  QString selected;
  bool found = false;
};

// Runs `ask` while a timer looks for the file dialog it opens, notes what it
// offers and declines it.
template <class Ask>
Seen WhatTheDialogOffers(Ask ask) {
  Seen seen;
  int looks = 0;
  std::function<void()> look = [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      seen.found = true;
      seen.filters = dialog->nameFilters();
      seen.selected = dialog->selectedNameFilter();
      dialog->reject();
    } else if (++looks < 500) {
      QTimer::singleShot(10, look);
    }
  };
  QTimer::singleShot(0, look);
  EXPECT_TRUE(ask().isEmpty());
  return seen;
}

}  // namespace

TEST(MessageBoxMessages, FileDialogsOfferTheGivenKindsFirstOneChosen) {
  kv27::MessageBoxMessages messages;
  const QString filter = QStringLiteral("Backup files (*.json);;All files (*)");
  const Seen save = WhatTheDialogOffers(
      [&] { return messages.AskSaveFileName("save", QStringLiteral("/tmp/x.json"), filter); });
  const Seen open =
      WhatTheDialogOffers([&] { return messages.AskOpenFileName("open", QString(), filter); });
  for (const Seen& seen : {save, open}) {
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.filters, (QStringList{"Backup files (*.json)", "All files (*)"}));
    EXPECT_EQ(seen.selected, "Backup files (*.json)");
  }
}
