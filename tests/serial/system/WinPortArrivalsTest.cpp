// The arrivals of the system's serial ports on Windows: the device
// broadcasts of a COM port's arrival and removal, taken by a native event
// filter, told once from the event loop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first.
#include <dbt.h>
#include <gtest/gtest.h>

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

// A plain window of this thread that the broadcasts go to.
class TopWindow {
 public:
  TopWindow() {
    handle_ = CreateWindowExW(0, L"STATIC", L"kv27 test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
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
  // The broadcast reaches each of the program's windows.
  for (HWND window : {first.handle(), second.handle()}) {
    ASSERT_TRUE(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, com7.lParam()));
    ASSERT_TRUE(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, volume.lParam()));
    ASSERT_TRUE(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
  }
  EXPECT_EQ(spy.count(), 0);
  for (int i = 0; i < 100 && spy.count() == 0; ++i) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  auto told = Told(spy);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, PortChange::Kind::kArrived);
  EXPECT_EQ(told[0].device, "COM7");

  spy.clear();
  ASSERT_TRUE(PostMessageW(first.handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, com7.lParam()));
  for (int i = 0; i < 100 && spy.count() == 0; ++i) QCoreApplication::processEvents();
  told = Told(spy);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, PortChange::Kind::kRemoved);
  EXPECT_EQ(told[0].device, "COM7");
}
