#include "serial/win/WinPortRegistry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>: the GUIDs SetupAPI needs are defined here, not linked.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <QString>
#include <vector>

#include "serial/win/WinPortName.h"

namespace kv27 {

namespace {

std::string Utf8(const wchar_t* text, size_t length) {
  // Registry strings may or may not carry their terminating NUL.
  while (length > 0 && text[length - 1] == L'\0') --length;
  return QString::fromWCharArray(text, qsizetype(length)).toStdString();
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: value names are device names, the
// data the port names.
void ReadSerialMap(std::map<int, SystemComPort>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = DWORD(std::size(name));
    wchar_t data[64];
    DWORD dataBytes = sizeof data;
    DWORD type = 0;
    const LONG got = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &dataBytes);
    if (got == ERROR_MORE_DATA) continue;  // not a port name: too long for one
    if (got != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    const auto number = ComNumberOfName(Utf8(data, dataBytes / sizeof(wchar_t)));
    if (number) ports[*number].deviceName = Utf8(name, nameLength);
  }
  RegCloseKey(key);
}

// The devices of the Ports class that are present: their PortName and
// friendly name.
void ReadDeviceNames(std::map<int, SystemComPort>& ports) {
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t portName[64];
    DWORD portBytes = sizeof portName;
    DWORD type = 0;
    const bool named =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                         &portBytes) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    if (!named) continue;
    const auto number = ComNumberOfName(Utf8(portName, portBytes / sizeof(wchar_t)));
    if (!number) continue;  // a printer port of the same class
    wchar_t friendly[256];
    DWORD friendlyBytes = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly), sizeof friendly,
                                          &friendlyBytes)) {
      ports[*number].friendlyName = Utf8(friendly, friendlyBytes / sizeof(wchar_t));
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::map<int, SystemComPort> SystemComPorts() {
  std::map<int, SystemComPort> ports;
  ReadSerialMap(ports);
  ReadDeviceNames(ports);
  return ports;
}

}  // namespace kv27
