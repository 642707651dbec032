#include "ui/ToolWork.h"

#include "ui/ToolTexts.h"

namespace kv27 {

bool ToolWork::Begin() {
  End();
  session_ = host_.BeginToolWork();
  if (!session_) return false;
  live_ = std::make_shared<bool>(true);
  return true;
}

void ToolWork::End() {
  const bool outstanding = *live_;
  *live_ = false;
  if (endTimer_) endTimer_->Stop();
  if (!session_) return;
  // Work ended from outside (stop, close) may have requests queued; they
  // are cancelled and call back at once, into guards that now drop them.
  // Work that ended by itself (EndSoon) has none.
  if (outstanding) session_->master().CancelAll();
  session_.reset();
}

void ToolWork::EndSoon() {
  *live_ = false;
  if (!session_) return;
  if (!endTimer_) {
    endTimer_ = host_.ToolRuntime().CreateTimer();
    endTimer_->SetInterval(0);
    QObject::connect(endTimer_.get(), &Timer::Tick, endTimer_.get(), [this] { End(); });
  }
  endTimer_->Start();
}

bool RequireOpenPort(ToolHost& host, const QString& title) {
  if (host.ToolPortOpen()) return true;
  host.ToolMessages().Show({MessageIcon::kWarning, title, NoPortText()});
  return false;
}

}  // namespace kv27
