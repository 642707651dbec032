#pragma once
// Why a port did not open, as one reason whatever the language it is told
// in: the window tells it in its language (ui/OperatorTexts.h), kv27ctl and
// the master in English (master/LineOpener.h). The serial library's result
// is the only source; every result has its reason here, once.
namespace kv27 {

enum class PortFailure {
  kAbsent,         // nothing at that COM number (kSioNoDevice, kSioBadPort)
  kInUse,          // another program holds it (kSioInUse)
  kNoPermission,   // kSioNoPermission
  kFormatRefused,  // the rate or character format is not run there (kSioBadParam)
  kNotSerial,      // kSioNotSerial
  kDisconnected,   // the line hung up (kSioDeviceGone)
  kRefused,        // network: nothing listens at the address (kSioRefused)
  kTimedOut,       // network: no connection within the connect timeout (kSioTimedOut)
  kUnreachable,    // network: unknown host or no route (kSioUnreachable)
  kSystemError,    // kSioSystemError, and any result not above
};

// The reason of a failed step's result (a negative SioResult).
PortFailure PortFailureOf(int sioResult);

}  // namespace kv27
