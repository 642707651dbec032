#pragma once
// kv27ctl publish's configuration file (--config FILE), for a service.
// JSON, like the tool's backup files: its types are plain (a number is a
// number, true is true), its parser says where a file is broken, and a
// list of lines with their own names and stations is a list. Its keys are
// the long options' names without "--", and the line's settings by their
// names:
//   {"broker": "mqtts://broker.plant:8883", "ca-file": "/etc/kv27/ca.pem",
//    "username": "hall-3", "password-file": "/etc/kv27/password",
//    "interval": 1, "deadband": 0.2, "heartbeat": 60, "queue": "64MiB",
//    "rate": 9600, "parity": "none", "stop-bits": 1, "timeout": 0.2,
//    "lines": [{"port": "/dev/ttyUSB0", "name": "hall-3a", "stations": "1,2,5-8"},
//              {"port": "tcp://10.0.0.7:4001", "stations": [1, 2]}]}
// An option given on the command line stands over the file's; the file's
// lines are taken when no -p is given. A password is never in the file
// itself: "password-file" names the file that holds it.
#include "base/Result.h"

namespace kv27 {

struct CtlOptions;

// For publish: reads `options.publish.config`, when given, into `options`,
// except what the command line already set; then checks what publish needs
// of them all (a broker, a --line-name per line at most, --cert with
// --key). The problem names the file where it is in the file.
Result<void> ApplyPublishConfig(CtlOptions& options);

}  // namespace kv27
