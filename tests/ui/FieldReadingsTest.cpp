// Readings shown as old: a change of port, station address or line setting
// greys the fields read before it and tells in their tooltip when they were
// read, until they are read again. No text of a field changes.
#include <QApplication>
#include <functional>

#include "tests/support/WindowFixture.h"
#include "ui/MainWindowLayout.h"

using namespace kv27;

namespace {

// The read buttons and the fields their replies fill: text fields, a list
// that is emptied for the read and lists that are not.
struct ReadField {
  const char* button;
  const char* field;
};
constexpr ReadField kReadFields[] = {{"Command10", "Conversion_H"},
                                     {"Command8", "CH_data"},
                                     {"Command29", "random_ID"},
                                     {"Command30", "IN_Type"},
                                     {"Command65", "usart_stop"}};

const QTime kReadAt(12, 34, 56);

struct LineChange {
  const char* name;
  // The control changed: a text, or a list's entry by its text or, after
  // "#", its index. The port list and the line settings wait for the port
  // to be closed; the station address does not.
  const char* control;
  const char* changed;
  const char* original;  // the window's line: COM1, 9600 8N1, station 1
};
void PrintTo(const LineChange& change, std::ostream* os) { *os << change.name; }

}  // namespace

class FieldReadingsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartOpen();
    window->SetWallClock([] { return kReadAt; });
    Edit("Slaveaddr")->setText("1");
  }
  void ReadAll() {
    for (const ReadField& f : kReadFields) {
      Click(f.button);
      AwaitReply();
    }
  }
  QWidget* Field(const char* name) { return Named<QWidget>(name); }
  // The tooltip the layout gives a field, in the language in force.
  static QString LayoutTip(const char* name) {
    for (const ControlRow& row : MainWindowControls()) {
      if (std::string_view(row.name) == name && *row.toolTip) {
        return QCoreApplication::translate("MainWindowLayout", row.toolTip);
      }
    }
    return {};
  }
  static QString Shown(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString::number(qobject_cast<QComboBox*>(w)->currentIndex());
  }
  static bool Greyed(QWidget* w) {
    const QPalette p = w->palette();
    return p.color(QPalette::Active, QPalette::Text) ==
               p.color(QPalette::Disabled, QPalette::Text) &&
           p.color(QPalette::Active, QPalette::ButtonText) ==
               p.color(QPalette::Disabled, QPalette::ButtonText);
  }
  // The field as the layout made it: its own colours, its layout tooltip.
  void ExpectAsLaid(const char* name) {
    QWidget* w = Field(name);
    EXPECT_FALSE(window->Readings().Old(name)) << name;
    EXPECT_FALSE(Greyed(w)) << name;
    EXPECT_EQ(w->toolTip(), LayoutTip(name)) << name;
  }
  void ExpectOld(const char* name) {
    QWidget* w = Field(name);
    EXPECT_TRUE(window->Readings().Old(name)) << name;
    EXPECT_TRUE(Greyed(w)) << name;
    EXPECT_TRUE(w->toolTip().contains("读取于 12:34:56"))
        << name << ": " << w->toolTip().toStdString();
  }
  void Set(const char* control, const char* value) {
    const QString v = QString::fromUtf8(value);
    if (auto* text = Named<QLineEdit>(control)) {
      text->setText(v);
      return;
    }
    if (window->oComm()->PortOpen()) Click("cmdClosePort");
    auto* list = List(control);
    if (v.startsWith('#')) {
      list->setCurrentIndex(v.mid(1).toInt());
    } else {
      list->setCurrentText(v);
    }
    ASSERT_EQ(list->currentIndex() >= 0, true) << control;
  }
  void Reopen() {
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
  }
};

TEST_F(FieldReadingsTest, TheLayoutsColoursAreNotThoseOfOldReadings) {
  // What the test tells apart: the active text is not the disabled one.
  const QPalette p = QApplication::palette(Field("CH_data"));
  ASSERT_NE(p.color(QPalette::Active, QPalette::Text), p.color(QPalette::Disabled, QPalette::Text));
}

TEST_F(FieldReadingsTest, FreshReadingsShowAsTheLayoutMadeThem) {
  ReadAll();
  for (const ReadField& f : kReadFields) {
    EXPECT_EQ(window->Readings().ReadAt(f.field), kReadAt) << f.field;
  }
  for (const ReadField& f : kReadFields) ExpectAsLaid(f.field);
  EXPECT_EQ(LayoutTip("random_ID"), "硬件随机编号");
  // The module's upper limit of CH1, 100.0.
  EXPECT_EQ(Text("Conversion_H"), "100");
}

class FieldReadingsChangeTest : public FieldReadingsTest,
                                public ::testing::WithParamInterface<LineChange> {};

TEST_P(FieldReadingsChangeTest, GreysWhatWasReadBeforeUntilItIsReadAgain) {
  ReadAll();
  std::map<std::string, QString> before;
  for (const ReadField& f : kReadFields) before[f.field] = Shown(Field(f.field));

  Set(GetParam().control, GetParam().changed);
  for (const ReadField& f : kReadFields) {
    ExpectOld(f.field);
    EXPECT_EQ(Shown(Field(f.field)), before[f.field]) << f.field;
  }
  // The layout's own tooltip stays, ahead of the time of the reading.
  EXPECT_TRUE(Field("random_ID")->toolTip().startsWith(LayoutTip("random_ID") + "\n"));

  // Set back, the readings stay old: only a new reading is fresh.
  Set(GetParam().control, GetParam().original);
  if (!window->oComm()->PortOpen()) Reopen();
  ExpectOld("Conversion_H");
  window->SetWallClock([] { return QTime(13, 0, 1); });
  Click("Command10");
  AwaitReply();
  ExpectAsLaid("Conversion_H");
  EXPECT_EQ(window->Readings().ReadAt("Conversion_H"), QTime(13, 0, 1));
  Click("Command30");
  AwaitReply();
  ExpectAsLaid("IN_Type");
  ExpectOld("CH_data");
  ExpectOld("random_ID");
}

INSTANTIATE_TEST_SUITE_P(Changes, FieldReadingsChangeTest,
                         ::testing::Values(LineChange{"port", "ComboPort", "COM12", "COM1"},
                                           LineChange{"address", "Slaveaddr", "2", "1"},
                                           LineChange{"rate", "Combt", "19200", "9600"},
                                           LineChange{"stop_bits", "StopBit", "#1", "#0"},
                                           LineChange{"parity", "Parity", "#2", "#0"}),
                         [](const ::testing::TestParamInfo<LineChange>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FieldReadingsTest, ClosingAndOpeningTheSameLineAgainIsNoChange) {
  ReadAll();
  Click("cmdClosePort");
  List("ComboPort")->setCurrentText("COM1");
  Reopen();
  window->RefreshPortList();
  for (const ReadField& f : kReadFields) EXPECT_FALSE(window->Readings().Old(f.field)) << f.field;
}

TEST_F(FieldReadingsTest, APortListFilledAnewIsNoChangeOfPort) {
  ReadAll();
  Click("cmdClosePort");
  window->Actions().refreshPorts->trigger();
  ASSERT_EQ(List("ComboPort")->currentText(), "COM1");
  for (const ReadField& f : kReadFields) EXPECT_FALSE(window->Readings().Old(f.field)) << f.field;
}

TEST_F(FieldReadingsTest, AReplyAskedForBeforeTheAddressChangedIsOldWhenItComes) {
  Click("Command10");
  Edit("Slaveaddr")->setText("7");
  AwaitReply();
  ExpectOld("Conversion_H");
}

TEST_F(FieldReadingsTest, AFieldThatNoLongerShowsItsReadingIsNotOld) {
  ReadAll();
  Edit("Slaveaddr")->setText("2");
  // Typed over by the operator.
  Edit("Conversion_H")->selectAll();
  QTest::keyClicks(Edit("Conversion_H"), "42");
  ExpectAsLaid("Conversion_H");
  EXPECT_EQ(window->Readings().ReadAt("Conversion_H"), QTime());
  // Emptied by its read button, whose reply does not come (no module at 2).
  Click("Command8");
  ExpectAsLaid("CH_data");
  AwaitReply();
  ExpectAsLaid("CH_data");
  EXPECT_EQ(Text("CH_data"), " ");
  ExpectOld("random_ID");
}

TEST_F(FieldReadingsTest, NothingReadIsNothingOld) {
  Edit("Slaveaddr")->setText("9");
  for (const ReadField& f : kReadFields) ExpectAsLaid(f.field);
}

TEST_F(FieldReadingsTest, TheTooltipOfAnOldReadingFollowsTheLanguage) {
  ReadAll();
  Edit("Slaveaddr")->setText("2");
  window->Actions().english->trigger();
  const QString english = Field("random_ID")->toolTip();
  window->Actions().chinese->trigger();
  const QString chinese = Field("random_ID")->toolTip();
  EXPECT_TRUE(english.contains("Read at 12:34:56")) << english.toStdString();
  EXPECT_FALSE(HasChinese(english)) << english.toStdString();
  EXPECT_TRUE(chinese.startsWith("硬件随机编号\n读取于 12:34:56")) << chinese.toStdString();
  EXPECT_TRUE(window->Readings().Old("random_ID"));
}
