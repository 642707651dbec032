// kv27ctl restart: the restart code, after which the written line settings
// and address are in force.
#include "ctl/CtlSession.h"

namespace kv27 {

namespace {

class Restart : public CtlCommandRun {
 public:
  explicit Restart(CtlSession& s) : s_(s) {}

  void Start() override {
    CtlLine& line = s_.line();
    line.client->Restart([this, &line](const MasterResult& r) {
      if (!r.ok()) {
        s_.report().Error(s_.Where(line) + ": restart: " + r.problem);
        return s_.Quit(kExitModule);
      }
      s_.report().Report("restart sent to " + s_.Where(line) +
                             "; the written line settings and address are in force now\n",
                         {{"restarted", true}});
      s_.Quit(kExitDone);
    });
  }

 private:
  CtlSession& s_;
};

}  // namespace

extern const CtlCommand kRestart{
    .name = "restart",
    .arguments = "",
    .help = {"send the restart code"},
    .options = {},
    .takes = {},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Restart>,
};

}  // namespace kv27
