#include "app/frmSplash.h"

#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/Main.h"
#include "app/ProductPicture.h"
#include "app/TaskbarHint.h"
#include "ui/Product.h"
#include "ui/Twips.h"

namespace kv27 {

namespace {

// Every place of the splash is a whole number of pixels in twips, so the
// rounding of TwipsToPixels gives the same pixels a cut would.
constexpr int Px(int twips) { return kv27::TwipsToPixels(twips); }

QFont SongTi9() {
  QFont font;
  // 宋体 where it is installed; otherwise the CJK font the tool depends on.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                    QStringLiteral("WenQuanYi Micro Hei")});
  font.setPointSize(9);
  return font;
}

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

frmSplash::frmSplash(Runtime& runtime, MainWindowFactory createMainWindow, LinkOpener openLink,
                     QWidget* parent)
    : QWidget(parent),
      createMainWindow_(std::move(createMainWindow)),
      openLink_(std::move(openLink)),
      timer1_(runtime.CreateTimer()) {
  // A tool window, unlike a splash-screen window, is still given the focus
  // when clicked, which the activation rule needs; taskbars leave it out when
  // it also says so (KeepOutOfTaskbar, below). Qt does not let a tool window
  // keep the program alive by default; this one must, because closing it
  // before the main window appears is how the program ends.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_QuitOnClose, true);
  setWindowTitle(tr("KV27温度变送模块调试软件"));
  setFixedSize(kWidth, kHeight);

  picture_ = QPixmap::fromImage(DrawProductPicture());

  Frame1 = new QGroupBox(tr("版权信息"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setFont(SongTi9());
  Frame1->setGeometry(Px(0), Px(9630), Px(12030), Px(1005));
  Frame1->setMouseTracking(true);
  Frame1->installEventFilter(this);

  Label1 = new QLabel(Frame1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(SongTi9());
  Label1->setGeometry(Px(135), Px(270), Px(7260), Px(285));
  // Only text: the pointer over it is over Frame1.
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);

  labURL = new QLabel(QString::fromLatin1(kv27::kMakerUrl), Frame1);
  labURL->setObjectName(QStringLiteral("labURL"));
  labURL->setFont(SongTi9());
  labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labURL->move(Px(5190), Px(540));
  labURL->adjustSize();  // sized to its text, from its left edge
  labURL->setCursor(Qt::PointingHandCursor);
  labURL->setMouseTracking(true);
  labURL->installEventFilter(this);
  SetTextColour(labURL, Qt::black);

  timer1_->SetInterval(kTimerIntervalMs);
  timer1_->Stop();
  connect(timer1_.get(), &Timer::Tick, this, &frmSplash::Timer1_Timer);

  Form_Load();
  CentreOnScreen();
  KeepOutOfTaskbar(this);
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load() {
  Label1->setText(tr("KV27温度变送模块调试软件 Velmora") + QLatin1Char(' ') +
                  QStringLiteral("V1.0"));
}

void frmSplash::CentreOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
}

bool frmSplash::OnPicture(const QPoint& pos) const {
  return rect().contains(pos) && !Frame1->geometry().contains(pos);
}

void frmSplash::Form_Activate() {
  // Leaving a running timer alone keeps its interval: a desktop that activates
  // the window just after it was shown must not delay the ticks.
  if (timer1_->Enabled() != SplashTimerOn) timer1_->SetEnabled(SplashTimerOn);
}

void frmSplash::Timer1_Timer() {
  ++splashTicks_;
  if (splashTicks_ == kShowMainAtTick) {
    SplashTimerOn = false;
    mainWindow_ = createMainWindow_();
    Q_ASSERT(mainWindow_);
    if (mainWindow_) mainWindow_->show();
  }
  if (splashTicks_ == kCloseAtTick) {
    timer1_->Stop();
    splashTicks_ = 0;
    close();
  }
}

void frmSplash::Picture_Click() {
  timer1_->Stop();
  close();
}

void frmSplash::Frame1_MouseMove() { SetTextColour(labURL, Qt::black); }

void frmSplash::labURL_MouseMove() { SetTextColour(labURL, Qt::blue); }

void frmSplash::labURL_Click() {
  // Only the maker's fixed address is ever opened, whatever the label shows.
  if (openLink_) openLink_(QUrl(QString::fromLatin1(kv27::kMakerUrl)));
}

bool frmSplash::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) Form_Activate();
  return QWidget::event(e);
}

void frmSplash::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Being shown is the splash's first activation, whether or not the desktop
  // hands it the focus (a desktop without a window manager never does), so
  // the main window always comes.
  if (!shownOnce_) {
    shownOnce_ = true;
    Form_Activate();
  }
}

void frmSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void frmSplash::mousePressEvent(QMouseEvent* e) {
  // Presses on Frame1 that it does not take come here too; only the picture counts.
  pictureButtonDown_ = e->button() == Qt::LeftButton && OnPicture(e->position().toPoint());
  e->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent* e) {
  const bool click =
      pictureButtonDown_ && e->button() == Qt::LeftButton && OnPicture(e->position().toPoint());
  pictureButtonDown_ = false;
  e->accept();
  if (click) Picture_Click();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
  if (watched == labURL) {
    switch (e->type()) {
      case QEvent::MouseMove: labURL_MouseMove(); return true;  // not also a movement over Frame1
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        linkButtonDown_ = me->button() == Qt::LeftButton;
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        const bool click = linkButtonDown_ && me->button() == Qt::LeftButton &&
                           labURL->rect().contains(me->position().toPoint());
        linkButtonDown_ = false;
        if (click) labURL_Click();
        return true;
      }
      default: break;
    }
  } else if (watched == Frame1 && e->type() == QEvent::MouseMove) {
    Frame1_MouseMove();
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace kv27
