// The manual page of kv27, as man renders it, lists the window's menus as
// the window has them: one list item a menu, in the menu bar's order,
// "工具 (Tools): ...", naming every entry of that menu with its English.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>

#include "tests/support/WindowFixture.h"
#include "ui/Language.h"

namespace {

// The page as a reader sees it: man's text without the overstrike that
// makes bold, hyphenation and justification off.
QString RenderedPage() {
  QProcess man;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  env.insert(QStringLiteral("MANROFFSEQ"), QString());
  man.setProcessEnvironment(env);
  man.start(QStringLiteral("man"),
            {QStringLiteral("--nh"), QStringLiteral("--nj"), QStringLiteral("-E"),
             QStringLiteral("UTF-8"), QStringLiteral("-l"), QStringLiteral(KV27_MAN_PAGE)});
  if (!man.waitForFinished(60000) || man.exitCode() != 0) return {};
  QString text = QString::fromUtf8(man.readAllStandardOutput());
  static const QRegularExpression overstrike(QStringLiteral("[^\\n]\\x08"));
  return text.remove(overstrike);
}

// The rendered list items ("•" and the lines indented under it), each on
// one line with its blanks made single.
QStringList ListItems(const QString& page) {
  QStringList items;
  bool inItem = false;
  for (const QString& line : page.split(QLatin1Char('\n'))) {
    const QString text = line.trimmed();
    if (text.startsWith(QChar(0x2022))) {
      items << text.mid(1).trimmed();
      inItem = true;
    } else if (text.isEmpty()) {
      inItem = false;
    } else if (inItem) {
      items.back() += QLatin1Char(' ') + text;
    }
  }
  for (QString& item : items) item = item.simplified();
  return items;
}

// The page writes "…" as three dots.
QString AsRendered(QString text) { return text.replace(QChar(0x2026), QStringLiteral("...")); }

struct Menu {
  QString zh, en;
  std::vector<std::pair<QString, QString>> entries;  // Chinese, English
};

}  // namespace

class ManPageMenus : public WindowTest {};

TEST_F(ManPageMenus, EveryMenuOfTheWindowIsAnItemOfThePageNamingItsEntries) {
  AddPorts({1});
  Start();
  // The window's menus, from the window, in Chinese and then in English.
  std::vector<Menu> menus;
  for (QAction* title : window->MenuBar()->actions()) {
    Menu m{title->text(), {}, {}};
    for (QAction* a : title->menu()->actions()) {
      if (!a->isSeparator()) m.entries.push_back({a->text(), {}});
    }
    menus.push_back(m);
  }
  window->SetLanguage(kv27::Language::kEnglish);
  const QList<QAction*> english = window->MenuBar()->actions();
  ASSERT_EQ(size_t(english.size()), menus.size());
  for (size_t i = 0; i < menus.size(); ++i) {
    menus[i].en = english[qsizetype(i)]->text();
    size_t e = 0;
    for (QAction* a : english[qsizetype(i)]->menu()->actions()) {
      if (!a->isSeparator()) menus[i].entries.at(e++).second = a->text();
    }
  }
  window->SetLanguage(kv27::Language::kChinese);
  ASSERT_GE(menus.size(), 4u);

  const QString page = RenderedPage();
  ASSERT_FALSE(page.isEmpty()) << "man could not render " << KV27_MAN_PAGE;
  // The items that begin with a menu's title are the menus, in their order.
  std::vector<QString> items;
  for (const QString& item : ListItems(page)) {
    for (const Menu& m : menus) {
      if (item.startsWith(m.zh + QStringLiteral(" ("))) items.push_back(item);
    }
  }
  ASSERT_EQ(items.size(), menus.size()) << page.toStdString();
  for (size_t i = 0; i < menus.size(); ++i) {
    const Menu& m = menus[i];
    const QString& item = items[i];
    EXPECT_TRUE(item.startsWith(m.zh + " (" + m.en + "):")) << item.toStdString();
    for (const auto& [zh, en] : m.entries) {
      EXPECT_TRUE(item.contains(AsRendered(zh)))
          << zh.toStdString() << " in " << item.toStdString();
      // An entry that keeps its text in English ("English") is named once.
      const QString named = en == zh ? en : "(" + en + ")";
      EXPECT_TRUE(item.contains(AsRendered(named)))
          << named.toStdString() << " in " << item.toStdString();
    }
  }
}
