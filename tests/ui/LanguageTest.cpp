// The operator's language: Chinese by default whatever the system locale,
// English from the menu or KV27_LANG, switched without a restart; every
// visible text follows and no frame changes.
#include <QAction>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <map>

#include "device/ReplyDecoder.h"
#include "device/RequestCatalogue.h"
#include "testing/Frames.h"
#include "tests/support/WindowFixture.h"
#include "ui/Language.h"
#include "ui/OperatorTexts.h"

using kv27::Language;

namespace {

// Every text the operator can see or hover over, by where it is.
std::map<QString, QString> VisibleTexts(const frmMain& window) {
  // Keys come from object names and positions, not from the texts, so maps taken in two languages
  // can be compared entry by entry.
  std::map<QString, QString> texts;
  texts[QStringLiteral("caption")] = window.windowTitle();
  for (QWidget* w : window.ClientArea()->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    // Unnamed widgets would share the empty key and overwrite one another.
    if (name.isEmpty()) continue;
    // A tooltip that a switch adds or loses changes the number of entries, which the size check in
    // the first test catches.
    if (!w->toolTip().isEmpty()) texts[name + QStringLiteral(".tooltip")] = w->toolTip();
    if (auto* label = qobject_cast<QLabel*>(w)) texts[name] = label->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts[name] = group->title();
    if (auto* button = qobject_cast<QPushButton*>(w)) texts[name] = button->text();
    // The items are joined in order, so a changed count or order shows up as well as a changed
    // word.
    if (auto* list = qobject_cast<QComboBox*>(w)) {
      QStringList items;
      for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
      texts[name] = items.join('|');
    }
  }
  // The monitor box is a plain text edit, which none of the casts above matches, so its content is
  // added here.
  texts[QStringLiteral("txtMonitor")] = window.MonitorText();
  int m = 0;
  for (QAction* menu : window.MenuBar()->actions()) {
    const QString key = QStringLiteral("menu%1").arg(m++);
    texts[key] = menu->text();
    int e = 0;
    // The entries of the bar are expected to open a submenu; QAction::menu() gives null for a
    // plain action.
    for (QAction* a : menu->menu()->actions()) {
      // Separators take no number: two entries with a separator between them still get the keys
      // "menu0.0" and "menu0.1".
      if (!a->isSeparator()) texts[key + QStringLiteral(".%1").arg(e++)] = a->text();
    }
  }
  return texts;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // An unset variable and one set to nothing both read back as empty from qgetenv, so had_
    // records which it was and the destructor does not turn one into the other.
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    // A null value removes the variable for the scope, which lets a test ask for "unset" through
    // the same constructor.
    if (value) qputenv(name, value);
    else qunsetenv(name);
  }
  // Objects for the same name may be nested: they are destroyed in reverse order, so the outermost
  // one puts back the first value.
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  bool had_;
  QByteArray old_;
};

}  // namespace

class LanguageTest : public WindowTest {
 protected:
  // The language is set by a free function and not on the window, so it outlasts the fixture.
  // Going back to Chinese keeps a test that ended in English from changing the start of the next
  // one.
  void TearDown() override {
    WindowTest::TearDown();
    kv27::UseLanguage(Language::kChinese);
  }
  const MenuActions& Actions() const { return window->Actions(); }
};

TEST_F(LanguageTest, EnglishChangesEveryVisibleTextAndChineseBringsThemBack) {
  AddPorts({1});
  Start();
  // Taken before any switch; both the English texts and the texts after switching back are
  // measured against this map.
  const auto chinese = VisibleTexts(*window);
  const QSize size = window->size();

  Actions().english->trigger();
  EXPECT_TRUE(Actions().english->isChecked());
  EXPECT_FALSE(Actions().chinese->isChecked());
  // The choice is stored as soon as the menu entry is triggered, with no need to close the window
  // first.
  EXPECT_EQ(settings->value(kv27::kLanguageKey).toString(), "en");
  const auto english = VisibleTexts(*window);
  // With equal sizes and each Chinese key found by at() below, the two maps have the same keys. A
  // key missing in English makes at() throw.
  ASSERT_EQ(english.size(), chinese.size());
  // The monitor box is compared too: it holds only the opening notice at this point, and that
  // notice has to change language with the rest.
  for (const auto& [where, text] : chinese) {
    const QString now = english.at(where);
    if (text == QStringLiteral("中文")) {
      EXPECT_EQ(now, text);  // each language is named in itself
    } else if (HasChinese(text)) {
      EXPECT_FALSE(HasChinese(now)) << where.toStdString() << ": " << now.toStdString();
      EXPECT_FALSE(now.trimmed().isEmpty()) << where.toStdString();
    } else {
      EXPECT_EQ(now, text) << where.toStdString();  // "CLR", "Reset", the rates ...
    }
  }
  EXPECT_EQ(english.at("caption"), "KV27 Configuration Tool HTTPS://WWW.VELMORA.EXAMPLE/ V1.1");
  // Only the four "保留" items turn into "Reserved"; the ranges between them stay. The loop above
  // cannot tell, as it judges the joined string as a whole.
  EXPECT_EQ(english.at("IN_Type"), "Reserved|Reserved|0-10V|2-10V|Reserved|Reserved|0~20MA|4~20MA");
  EXPECT_EQ(window->size(), size);

  Actions().chinese->trigger();
  // Comparing the whole map finds any single text left in English, as well as entries added or
  // lost on the way.
  EXPECT_EQ(VisibleTexts(*window), chinese);
  EXPECT_EQ(settings->value(kv27::kLanguageKey).toString(), "zh");
}

TEST_F(LanguageTest, WhatWasLoggedStaysAsItWasLogged) {
  StartOpen();
  Click("Command9");
  AwaitReply();
  // The box now holds a logged exchange, so unlike the bare opening notice its content must
  // survive the switch unchanged.
  const QString before = window->MonitorText();
  Actions().english->trigger();
  EXPECT_EQ(window->MonitorText(), before);
  Click("Command9");
  AwaitReply();
  // Cutting off the old length leaves just what the second exchange logged, which holds as long as
  // the text is appended and the earlier part is untouched.
  const QString added = window->MonitorText().mid(before.size());
  EXPECT_TRUE(
      added.startsWith(QStringLiteral("Tx: \n") + QString::fromStdString(LastHeard()) + '\n'))
      << added.toStdString();
  EXPECT_TRUE(added.contains(QStringLiteral("Rx: \n") + QString::fromStdString(LastReply())));
}

TEST_F(LanguageTest, SwitchingChangesNoFrame) {
  AddPorts({1});
  UseScriptedModule();
  Start();
  List("ComboPort")->setCurrentIndex(0);
  List("Combt")->setCurrentText("9600");
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  Edit("Slaveaddr")->setText("1");
  // Four of these lists open with nothing selected (index -1) and CHx opens at 0, so index 1 gives
  // each a definite choice that differs from its start.
  for (const char* list : {"bt", "usart_stop", "usart_PS", "IN_Type", "CHx"}) {
    List(list)->setCurrentIndex(1);
  }
  Edit("fhGPRSaddr")->setText("7");
  Edit("Fullset")->setText("-5");
  Edit("Conversion_H")->setText("200");
  Edit("Conversion_L")->setText("-20");

  // Presses the buttons in table order and waits for each reply before the next press, so the
  // writes line up one to one with the rows. The lambda returns a copy, which the clear() of the
  // next run does not touch.
  const auto pressEveryButton = [&] {
    library.Port(1)->writes.clear();
    for (const auto& row : kv27::ReadRequests()) {
      // The temporary string lives until the end of the full expression, so the pointer is valid
      // throughout the Click call.
      Click(std::string(row.button).c_str());
      AwaitReply();
    }
    for (const auto& row : kv27::WriteRequests()) {
      Click(std::string(row.button).c_str());
      AwaitReply();
    }
    return library.Port(1)->writes;
  };
  const auto inChinese = pressEveryButton();
  // One write per button is required first; otherwise two runs that both sent nothing would count
  // as equal.
  ASSERT_EQ(inChinese.size(), kv27::ReadRequests().size() + kv27::WriteRequests().size());
  Actions().english->trigger();
  EXPECT_EQ(pressEveryButton(), inChinese);
  Actions().chinese->trigger();
  EXPECT_EQ(pressEveryButton(), inChinese);
  // A refused field would have raised a message instead of sending a frame. The text after << is
  // evaluated only on failure, so shown[0] is not touched while the list is empty.
  EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text.toStdString();
}

TEST_F(LanguageTest, MessagesInEnglish) {
  AddPorts({1});
  Start();
  Actions().english->trigger();
  // The port was not opened, and the address still has its valid initial "0", so the closed port
  // is what gets reported.
  Click("Command9");
  EXPECT_EQ(messages.Texts(), std::vector<QString>{"Port not open!"});
  // A refused station address names the field as its group is labelled.
  const QString label = window->findChild<QGroupBox*>("Frame15")->title();
  EXPECT_EQ(label, "Station");
  // The port is still closed, yet the one message expected is about the address: the address is
  // checked before the port. Typing 300 gives "Station: 300 is out of range", followed by the
  // range 0 to 247.
  for (const auto& [typed, why] :
       {std::pair{"x", "\"x\" is not a number"}, std::pair{"300", "300 is out of range"}}) {
    messages.Clear();
    Edit("Slaveaddr")->setText(typed);
    Click("Command9");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(
        messages.shown[0].text.startsWith(label + ": " + why + "\nAccepted range: 0 to 247"))
        << messages.shown[0].text.toStdString();
  }
  EXPECT_EQ(kv27::OpenFailureText(3, "/dev/x", cComm::OpenResult::kRefused, kSioInUse, 9600),
            "Cannot open COM3 (/dev/x): it is in use by another program");
  // Both bytes appear as two hexadecimal digits without a prefix, so 0x0B becomes "0B" and not
  // "B".
  EXPECT_EQ(kv27::ExceptionReplyText(0x84, 0x0B),
            "Exception response: function 84, exception code 0B");
  messages.Clear();
  Actions().about->trigger();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].title, "About");
  EXPECT_FALSE(HasChinese(messages.shown[0].text));
}

TEST_F(LanguageTest, EveryTextOfTheModuleDescriptionHasItsEnglish) {
  // No window is needed here: the labels and reply texts come from free functions that follow the
  // current language.
  ASSERT_TRUE(kv27::UseLanguage(Language::kEnglish));
  for (const auto& row : kv27::WriteRequests()) {
    const QString shown = kv27::FieldLabel(row);
    EXPECT_FALSE(HasChinese(shown)) << row.button;
  }
  // Readings that are no number: an open and a shorted 4-20 mA input, and
  // the scaled reading's error value.
  const kv27::ReplyDisplay open = kv27::DecodeReply(31, OneRegisterReply(0x01, 0x03, 0xFFFF), 7);
  std::vector<QString> shown;
  // Four codes, five register values and two types make 40 combinations. The texts are collected
  // while English is active and checked at the very end; being finished strings, they are not
  // altered by the switch to Chinese.
  for (int code : {31, 30, 21, 3}) {
    for (uint16_t v :
         {uint16_t(0), uint16_t(0xF800), uint16_t(65000), uint16_t(0xFFF0), uint16_t(0xFFFF)}) {
      for (int type : {6, 7}) {
        const auto d = kv27::DecodeReply(code, OneRegisterReply(0x01, 0x03, v), type);
        // Combinations without a row give no text to check; the ASSERT after the loops makes sure
        // that not all of them were skipped.
        if (!d.row) continue;
        shown.push_back(kv27::ReplyFieldText(d));
        if (d.engineering) shown.push_back(kv27::EngineeringCaption(*d.engineering));
      }
    }
  }
  (void)open;
  ASSERT_FALSE(shown.empty());
  // The measuring error, the open and the shorted input are among them.
  ASSERT_TRUE(kv27::UseLanguage(Language::kChinese));
  std::vector<QString> chinese;
  // These codes and values are a subset of the sweep above, with type 7. Finding the special words
  // here in Chinese shows that the English sweep really passed through those readings.
  for (int code : {21, 3}) {
    for (uint16_t v : {uint16_t(0xF800), uint16_t(65000), uint16_t(0xFFF0)}) {
      const auto d = kv27::DecodeReply(code, OneRegisterReply(0x01, 0x03, v), 7);
      chinese.push_back(kv27::ReplyFieldText(d));
      if (d.engineering) chinese.push_back(kv27::EngineeringCaption(*d.engineering));
    }
  }
  // std::find compares whole strings, so "短路错误" does not count as a find of "错误"; each of the
  // three words must occur by itself.
  EXPECT_NE(std::find(chinese.begin(), chinese.end(), QStringLiteral("错误")), chinese.end());
  EXPECT_NE(std::find(chinese.begin(), chinese.end(), QStringLiteral("开路")), chinese.end());
  EXPECT_NE(std::find(chinese.begin(), chinese.end(), QStringLiteral("短路错误")), chinese.end());
  for (const QString& w : shown) EXPECT_FALSE(HasChinese(w)) << w.toStdString();
}

TEST_F(LanguageTest, EnglishCaptionsFitTheirControls) {
  AddPorts({1});
  Start();
  // Measured in Chinese, as the reference for the English menu bar.
  const int menuHeight = window->MenuBar()->height();
  Actions().english->trigger();
  for (QWidget* w : window->ClientArea()->findChildren<QWidget*>()) {
    // Hidden controls are left out, as their captions are not seen.
    if (!w->isVisibleTo(window.get())) continue;
    const QFontMetrics metrics(w->font());
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      // The 4 pixels leave room for the button's edges: Command9 is 57 pixels wide, so its caption
      // may take at most 53.
      EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width() - 4)
          << button->objectName().toStdString() << ": " << button->text().toStdString();
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      // A group title needs more room at the sides: Frame15 is 65 pixels wide, which leaves 49 for
      // "Station".
      EXPECT_LE(metrics.horizontalAdvance(group->title()), group->width() - 16)
          << group->objectName().toStdString() << ": " << group->title().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
          << label->objectName().toStdString();
    }
  }
  // The menus stay on one line, so the window keeps its size.
  EXPECT_EQ(window->MenuBar()->height(), menuHeight);
}

TEST_F(LanguageTest, QtsOwnTextsFollowTheLanguage) {
  AddPorts({1});
  Start();
  // The box and the menu are built anew on each call, so their texts are those of the language
  // active at that moment.
  const auto standardTexts = [&] {
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
    QStringList texts{box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
    // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(window->Controls().txtMonitor->createStandardContextMenu());
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) texts << a->text();
    }
    return texts;
  };
  QString missing;
  ASSERT_TRUE(kv27::UseLanguage(Language::kChinese, &missing)) << missing.toStdString();
  const QStringList chinese = standardTexts();
  EXPECT_EQ(chinese[0], QStringLiteral("确定"));
  EXPECT_EQ(chinese[1], QStringLiteral("取消"));
  for (const QString& t : chinese) EXPECT_TRUE(HasChinese(t)) << t.toStdString();

  Actions().english->trigger();
  const QStringList english = standardTexts();
  EXPECT_EQ(english[0], "OK");
  for (const QString& t : english) EXPECT_FALSE(HasChinese(t)) << t.toStdString();
}

TEST_F(LanguageTest, StartLanguageNeverFollowsTheLocale) {
  // The rows fix the precedence: a usable KV27_LANG wins over the stored choice, which wins over
  // Chinese. A regional form such as "en_GB.UTF-8" counts as English, and an unsupported "fr"
  // falls through to the stored "en".
  const struct {
    const char* kv27Lang;  // nullptr: unset
    const char* stored;    // nullptr: nothing stored
    Language expected;
  } cases[] = {
      {nullptr, nullptr, Language::kChinese},
      {"en", nullptr, Language::kEnglish},
      {"en_GB.UTF-8", nullptr, Language::kEnglish},
      {nullptr, "en", Language::kEnglish},
      {nullptr, "zh", Language::kChinese},
      {"zh", "en", Language::kChinese},
      {"en", "zh", Language::kEnglish},
      {"fr", "en", Language::kEnglish},
      {"", nullptr, Language::kChinese},
      {nullptr, "garbage", Language::kChinese},
  };
  // With the locale English in all cases, a Chinese result cannot have come from it.
  const ScopedEnv lang("LANG", "en_US.UTF-8");
  const ScopedEnv all("LC_ALL", "en_US.UTF-8");
  const ScopedEnv language("LANGUAGE", "en_US:en");
  for (const auto& c : cases) {
    // Built and destroyed within each round, so no case inherits the variable from the one before.
    const ScopedEnv chosen("KV27_LANG", c.kv27Lang);
    // The settings object is shared by all rounds, so the value of the previous case has to go
    // first.
    settings->remove(kv27::kLanguageKey);
    if (c.stored) settings->setValue(kv27::kLanguageKey, c.stored);
    EXPECT_EQ(kv27::StartLanguage(*settings), c.expected)
        << (c.kv27Lang ? c.kv27Lang : "-") << " " << (c.stored ? c.stored : "-");
  }
}

TEST_F(LanguageTest, ChineseUnderAnEnglishLocaleAndEnglishWithKv27Lang) {
  const ScopedEnv lang("LANG", "en_US.UTF-8");
  const ScopedEnv all("LC_ALL", "en_US.UTF-8");
  {
    const ScopedEnv chosen("KV27_LANG", nullptr);
    // The language is chosen before the window is built, so this covers the texts a window starts
    // with and not a later switch.
    ASSERT_TRUE(kv27::UseLanguage(kv27::StartLanguage(*settings)));
    AddPorts({1});
    Start();
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1"));
    EXPECT_TRUE(window->Actions().chinese->isChecked());
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    // The first window goes before the language changes, so the second Start() shows a window
    // built in English and not one that was switched. The ports added above serve both windows.
    window.reset();
  }
  const ScopedEnv chosen("KV27_LANG", "en");
  ASSERT_TRUE(kv27::UseLanguage(kv27::StartLanguage(*settings)));
  Start();
  EXPECT_EQ(window->windowTitle(), "KV27 Configuration Tool HTTPS://WWW.VELMORA.EXAMPLE/ V1.1");
  EXPECT_TRUE(window->Actions().english->isChecked());
  EXPECT_EQ(window->Controls().Command9->text(), "Read");
  EXPECT_TRUE(window->MonitorText().startsWith("This tool does not support 43000 bit/s."));
}
