/*
 * Turns a line format into the serial library's baud code and mode, opens or re-sets a port with
 * them, arranges RS-485 direction control and words failures in English. PcCanRun gates both
 * SetLine and OpenLine, so a format it rejects never reaches the port. SetUpRs485 works on a port
 * that is already open, so it follows OpenLine. The text functions keep no state and work from the
 * result code and system reason passed in.
 */
#include "master/LineOpener.h"

#include <algorithm>
#include <cctype>

#include "serial/BaudTable.h"
#include "serial/PortFailure.h"
#include "serial/PortSetup.h"

namespace kv27 {

// Both halves matter: SetLine and OpenLine dereference SioMode(line) unchecked once this has
// passed.
bool PcCanRun(const LineFormat& line) { return GetBaudCode(line.bitRate) >= 0 && SioMode(line); }

int SetLine(SerialLibrary& library, int port, const LineFormat& line) {
  if (!PcCanRun(line)) return kSioBadParam;
  return library.sio_ioctl(port, GetBaudCode(line.bitRate), *SioMode(line));
}

int OpenLine(SerialLibrary& library, int port, const LineFormat& line) {
  if (!PcCanRun(line)) return kSioBadParam;
  return OpenPort(library, port, {GetBaudCode(line.bitRate), *SioMode(line)});
}

int SetUpRs485(SerialLibrary& library, int port, const Rs485Settings& asked,
               Rs485Settings* masterDrives) {
  *masterDrives = {};
  const int result = library.SetDriverRs485(port, asked);
  // A driver that does not toggle RTS itself leaves it to the master.
  if (result == kSioBadParam && asked.MasterDrives()) {
    *masterDrives = asked;
    // The driver's refusal becomes success here, so the caller must look at masterDrives to learn
    // that RTS is still to be driven.
    return kSioOk;
  }
  // A refused mode that the master does not drive either comes out here with its kSioBadParam
  // unchanged.
  return result;
}

std::string Rs485FailureText(const std::string& portName, int sioError,
                             const std::string& systemReason) {
  std::string text = "cannot open " + portName + ": ";
  switch (sioError) {
    // Returns at once, so systemReason is not appended in this case.
    case kSioNotSerial: return text + "a network port has no RTS line for RS-485 direction control";
    case kSioBadParam: text += "it does not take the kernel's RS-485 mode"; break;
    default: text += "RS-485 direction control failed (code " + std::to_string(sioError) + ")";
  }
  return systemReason.empty() ? text : text + ": " + systemReason;
}

namespace {

std::string ReasonText(int sioError, const LineFormat& line) {
  switch (PortFailureOf(sioError)) {
    case PortFailure::kAbsent: return "it does not exist";
    case PortFailure::kInUse: return "it is in use by another program";
    case PortFailure::kNoPermission: return "permission denied";
    case PortFailure::kFormatRefused:
      return "it does not support " + std::to_string(line.bitRate) + " bit/s or the data format (" +
             LineText(line) + ")";
    case PortFailure::kNotSerial: return "it is not a serial device";
    case PortFailure::kDisconnected: return "it has been disconnected";
    case PortFailure::kRefused:
      return "the connection was refused (nothing listens at that address)";
    case PortFailure::kTimedOut: return "no connection within the connect timeout";
    case PortFailure::kUnreachable: return "the host is unknown or cannot be reached";
    case PortFailure::kSystemError: break;
  }
  // kSystemError breaks out to here; the raw code stays in the text because no wording above fits
  // it.
  return "system error (code " + std::to_string(sioError) + ")";
}

}  // namespace

std::string OpenFailureReason(int sioError, const LineFormat& line,
                              const std::string& systemReason) {
  std::string text = ReasonText(sioError, line);
  // The system's words add to ours, unless they only say ours again
  // ("permission denied: Permission denied").
  const auto lower = [](std::string s) {
    // The unsigned char parameter keeps bytes above 0x7F from reaching tolower as negative values,
    // which is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  // Whole texts are compared, ignoring case: "Permission denied" is dropped after "permission
  // denied", while "Device or resource busy" is still added to "it is in use by another program".
  if (!systemReason.empty() && lower(systemReason) != lower(text)) text += ": " + systemReason;
  return text;
}

std::string OpenFailureText(const std::string& portName, int sioError, const LineFormat& line,
                            const std::string& systemReason) {
  return "cannot open " + portName + ": " + OpenFailureReason(sioError, line, systemReason);
}

}  // namespace kv27
