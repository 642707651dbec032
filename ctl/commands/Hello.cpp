// kv27ctl hello: a greeting, without a port.
#include "ctl/CtlSession.h"

namespace kv27 {

namespace {

class Hello : public CtlCommandRun {
 public:
  explicit Hello(CtlSession& s) : s_(s) {}

  void Start() override {
    s_.report().Report("hello from kv27ctl\n", {{"hello", true}});
    // Start ends the run itself, right after the report: no request or timer is left pending whose
    // callback could call Quit later, as the commands with a port do.
    s_.Quit(kExitDone);
  }

 private:
  CtlSession& s_;
};

}  // namespace

extern const CtlCommand kHello{
    .name = "hello",
    .arguments = "",
    .help = {"say hello"},
    .options = {},
    .takes = {},
    .needsPort = false,
    .severalLines = false,
    .run = RunOf<Hello>,
};

}  // namespace kv27
