#pragma once
// The splash window: a borderless 801 x 712 window centred on the screen and
// kept out of the taskbar, showing the product picture with a strip at the
// bottom (Frame1) naming the product and linking to the maker's web site.
//
// Its 100 ms timer Timer1 shows the main window at the 15th tick and closes
// the splash at the 20th. Each activation of the splash (the first showing
// counts as one) makes Timer1 run exactly when SplashTimerOn is true, so a
// splash activated again after the main window appeared stops its timer and
// stays open until its picture is clicked. A click on the picture (outside
// Frame1) stops the timer and closes the splash.
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "runtime/Runtime.h"

class QGroupBox;
class QLabel;

namespace kv27 {

class frmSplash : public QWidget {
  Q_OBJECT
 public:
  // Makes the main window; called once, at the 15th tick. It must return a
  // new top-level window; the splash shows it and does not own it.
  using MainWindowFactory = std::function<QWidget*()>;
  // Opens a web address on the desktop; the link only ever passes kMakerUrl.
  using LinkOpener = std::function<void(const QUrl&)>;

  static constexpr int kWidth = 801;
  static constexpr int kHeight = 712;
  static constexpr int kTimerIntervalMs = 100;
  static constexpr int kShowMainAtTick = 15;
  static constexpr int kCloseAtTick = 20;

  frmSplash(Runtime& runtime, MainWindowFactory createMainWindow, LinkOpener openLink,
            QWidget* parent = nullptr);
  ~frmSplash() override;

  // The window's controls, by name.
  QGroupBox* Frame1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* labURL = nullptr;
  Timer& Timer1() { return *timer1_; }

  int SplashTicks() const { return splashTicks_; }
  // The main window once shown (null before the 15th tick or once deleted).
  QWidget* MainWindow() const { return mainWindow_; }
  // The area of the picture that a click closes on: everything outside Frame1.
  bool OnPicture(const QPoint& pos) const;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Form_Load();
  void Form_Activate();
  void Timer1_Timer();
  void Picture_Click();
  void Frame1_MouseMove();
  void labURL_MouseMove();
  void labURL_Click();
  void CentreOnScreen();

  MainWindowFactory createMainWindow_;
  LinkOpener openLink_;
  std::unique_ptr<Timer> timer1_;
  QPixmap picture_;
  int splashTicks_ = 0;
  bool shownOnce_ = false;
  bool pictureButtonDown_ = false;
  bool linkButtonDown_ = false;
  QPointer<QWidget> mainWindow_;
};

}  // namespace kv27
