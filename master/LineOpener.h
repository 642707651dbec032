#pragma once
// Opening a port for the master the way the window's port object opens one
// (serial/PortSetup.h): the port exclusively, then the rate and character
// format, no flow control, DTR and RTS on, and the write timeout. The
// reasons for a failure are the window's (serial/PortFailure.h), in English.
#include <cstdint>
#include <string>

#include "device/LineSettings.h"
#include "serial/ComPortMap.h"
#include "serial/Rs485.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

// True when a PC port can run `line`: a rate the serial library has and
// stop bits it can set (not 43000 or 56000 bit/s, not 1.5 stop bits).
bool PcCanRun(const LineFormat& line);

// Opens COM `port` of `library` at `line`. kSioOk, or the result of the step
// that failed (the port is closed again then). A rate a PC port cannot run
// (43000, 56000) or 1.5 stop bits is kSioBadParam, before anything is opened.
int OpenLine(SerialLibrary& library, int port, const LineFormat& line);

// Sets the rate and character format of an open port (kSioOk or the
// library's result).
int SetLine(SerialLibrary& library, int port, const LineFormat& line);

// RS-485 direction control (serial/Rs485.h) on the open COM `port`: the
// driver is asked for it first (SerialLibrary::SetDriverRs485). kSioOk, with
// in `masterDrives` what the master is to drive itself
// (ModbusMaster::SetRs485): a master's mode the driver does not take over,
// off otherwise. Else the result for a port that cannot: the kernel's mode
// refused by the driver (kSioBadParam; SystemReason says why), or any mode
// but off on a port without an RTS line (kSioNotSerial: a network port).
int SetUpRs485(SerialLibrary& library, int port, const Rs485Settings& asked,
               Rs485Settings* masterDrives);

// "cannot open /dev/pts/4: it does not take the kernel's RS-485 mode:
// Inappropriate ioctl for device"; "cannot open tcp://10.0.0.5:4001: a
// network port has no RTS line for RS-485 direction control".
std::string Rs485FailureText(const std::string& portName, int sioError,
                             const std::string& systemReason = {});

// Why a port did not open, after "cannot open COM3 (/dev/ttyUSB0): ":
// "it does not exist", "it is in use by another program", "permission
// denied", "it does not support 9600 bit/s or the data format", "it is not
// a serial device", "it has been disconnected", for network ports "the
// connection was refused (nothing listens at that address)", "no connection
// within the connect timeout", "the host is unknown or cannot be reached";
// "system error (code -8)". With the system's words for it
// (SerialLibrary::SystemReason), they follow after ": ":
// "system error (code -8): Input/output error".
std::string OpenFailureReason(int sioError, const LineFormat& line,
                              const std::string& systemReason = {});

// "cannot open COM3 (/dev/ttyUSB0): it is in use by another program".
std::string OpenFailureText(const std::string& portName, int sioError, const LineFormat& line,
                            const std::string& systemReason = {});

}  // namespace kv27
