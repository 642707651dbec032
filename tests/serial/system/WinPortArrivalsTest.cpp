// The arrivals of the system's serial ports on Windows: the device
// broadcasts of a COM port's arrival and removal, taken by a native event
// filter, told once from the event loop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first.
#include <dbt.h>
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSignalSpy>
#include <cwchar>
#include <vector>

#include "serial/system/SystemPortArrivals.h"

using namespace kv27;

namespace {

// A port's broadcast as the system gives it: the header and the name.
struct PortBroadcast {
  explicit PortBroadcast(const wchar_t* name, DWORD type = DBT_DEVTYP_PORT) {
    const size_t size = sizeof(DEV_BROADCAST_PORT_W) + (std::wcslen(name) + 1) * sizeof(wchar_t);
    bytes.assign(size, 0);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(bytes.data());
    port->dbcp_size = DWORD(size);
    port->dbcp_devicetype = type;
    std::wcscpy(port->dbcp_name, name);
  }
  LPARAM lParam() { return reinterpret_cast<LPARAM>(bytes.data()); }
  std::vector<unsigned char> bytes;
};

// A window of this thread that the broadcasts are sent to. Its window
// procedure hands every message to the native event filters as Qt's own
// windows do; it is for messages only, since the tests run without a
// display.
LRESULT CALLBACK HandToFilters(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  qintptr result = 0;
  if (QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg,
                                                              &result)) {
    return LRESULT(result);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class TopWindow {
 public:
  TopWindow() {
    static const ATOM kind = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = HandToFilters;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"kv27PortArrivalsTest";
      return RegisterClassW(&c);
    }();
    if (kind) {
      handle_ = CreateWindowExW(0, L"kv27PortArrivalsTest", L"kv27 test", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
  }
  ~TopWindow() {
    if (handle_) DestroyWindow(handle_);
  }
  HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

std::vector<PortChange> Told(QSignalSpy& spy) {
  std::vector<PortChange> told;
  for (const QList<QVariant>& args : spy) told.push_back(args.at(0).value<PortChange>());
  return told;
}

}  // namespace

TEST(WinPortArrivals, APortsArrivalAndRemovalAreToldOnceFromTheEventLoop) {
  qRegisterMetaType<PortChange>();
  const auto arrivals = SystemPortArrivals();
  ASSERT_TRUE(arrivals->Watching());
  QSignalSpy spy(arrivals.get(), &PortArrivals::Changed);
  TopWindow first, second;
  ASSERT_NE(first.handle(), nullptr);
  ASSERT_NE(second.handle(), nullptr);

  PortBroadcast com7(L"COM7");
  PortBroadcast volume(L"E:", DBT_DEVTYP_VOLUME);
  // The broadcast reaches each of the program's windows, and waits for
  // each one's answer: nothing is told meanwhile.
  for (HWND window : {first.handle(), second.handle()}) {
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, com7.lParam());
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, volume.lParam());
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
  EXPECT_EQ(spy.count(), 0);
  for (int i = 0; i < 100 && spy.count() == 0; ++i) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  auto told = Told(spy);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, PortChange::Kind::kArrived);
  EXPECT_EQ(told[0].device, "COM7");

  spy.clear();
  SendMessageW(first.handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, com7.lParam());
  for (int i = 0; i < 100 && spy.count() == 0; ++i) QCoreApplication::processEvents();
  told = Told(spy);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, PortChange::Kind::kRemoved);
  EXPECT_EQ(told[0].device, "COM7");
}
