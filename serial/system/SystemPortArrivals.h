#pragma once
// The system's word on its serial ports coming and going, for the window's
// port list: udev's monitor on Linux (its socket on the event loop), the
// device broadcasts (WM_DEVICECHANGE) to the program's windows on Windows.
// Where the system gives no such word (a container without udev), the
// arrivals do not watch (PortArrivals::Watching()).
#include <memory>

#include "serial/PortArrivals.h"

namespace kv27 {

std::unique_ptr<PortArrivals> SystemPortArrivals();

}  // namespace kv27
