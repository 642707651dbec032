// kv27ctl write: registers by number, one 06 each (the module takes no
// function 16), each read back and compared; a register the map has as read
// only is refused unless --force.
#include <QJsonArray>

#include "ctl/CtlSession.h"
#include "ctl/RegisterArgs.h"
#include "ctl/SettingArgs.h"
#include "ctl/WriteReport.h"
#include "device/ReadPlan.h"

namespace kv27 {

namespace {

// Writes raw values to consecutive registers on one line, starting at the register given first.
// Prepare pairs each value with its register, asks Allowed about the pair and collects it in
// values_; Start sends the list and reports each check that comes back. Allowed judges by the
// register map and, for line settings, by whether the module stays reachable, and --force
// overrides both. Shown gives the refusals and the results the same wording.
class Write : public CtlCommandRun {
 public:
  explicit Write(CtlSession& s) : s_(s) {}

  // Every value is checked first: one refused means nothing is sent.
  bool Prepare() override {
    const CtlOptions& o = s_.options();
    const Result<uint16_t> first = RegisterAddressOf(o.args[0]);
    if (!first) {
      s_.report().Error(first.text());
      return false;
    }
    bool ok = true;
    for (size_t i = 1; i < o.args.size(); ++i) {
      // The first value belongs to the first register: from 0x003C, args[1] goes to 0x003C and
      // args[2] to 0x003D. The sum is kept in 32 bits so that it can pass 0xFFFF and be noticed
      // below instead of wrapping to 0.
      const uint32_t reg = *first + uint32_t(i - 1);
      const Result<uint16_t> value = RegisterValueOf(o.args[i]);
      if (!value) {
        s_.report().Error(value.text());
        ok = false;
        continue;
      }
      // From 0xFFFF with two values, the second would need 0x10000. The loop ends at once here,
      // since every later value would lie further out still.
      if (reg > 0xFFFF) {
        s_.report().Error(std::to_string(o.args.size() - 1) + " values from " +
                          RegisterText(*first) + " run past the last register, 0xFFFF");
        return false;
      }
      const Result<void> allowed = Allowed(uint16_t(reg), *value);
      // Allowed is asked even with --force, but its answer then no longer holds the value back.
      if (!allowed && !o.force) {
        s_.report().Error(Shown(uint16_t(reg), *value) + ": " + allowed.text());
        ok = false;
        continue;
      }
      // The cast loses nothing, as larger register numbers were turned away above.
      values_.push_back({uint16_t(reg), *value});
    }
    if (!ok) s_.report().Error("nothing was written");
    return ok;
  }

  void Start() override {
    CtlLine& line = s_.line();
    line.client->WriteRegisters(values_, [this, &line](std::vector<RegisterWriteCheck> checks) {
      const RegisterFormat format = s_.options().registerFormat;
      QJsonArray written;
      bool ok = true, lineSetting = false;
      // One failed register does not end the loop: each check gets its JSON entry, and ok
      // remembers the failure for the exit status.
      for (const RegisterWriteCheck& c : checks) {
        QJsonObject j{{"register", int(c.reg)},
                      {"raw", int(c.value)},
                      {"value", RegisterValueJson(c.value, format)},
                      {"verified", c.ok}};
        if (const std::string name = RegisterName(Function::kWriteSingle, c.reg); !name.empty()) {
          j.insert("name", QString::fromStdString(name));
        }
        // Present only when a value came back, so a failure without one carries just its problem.
        if (c.readValue) j.insert("readBack", RegisterValueJson(*c.readValue, format));
        // A value read back other than written is said in the format asked.
        const std::string problem = c.readValue && !c.ok
                                        ? "read back " + RegisterValueText(*c.readValue, format) +
                                              " after writing " + RegisterValueText(c.value, format)
                                        : c.problem;
        if (!c.ok) j.insert("problem", QString::fromStdString(problem));
        written.append(j);
        if (!c.ok) {
          ok = false;
          s_.report().Error(s_.Where(line) + ": " + Shown(c.reg, c.value) + ": " + problem);
          // Skips the rest for a failed register, so only a write that succeeded can bring up the
          // note about the restart.
          continue;
        }
        s_.report().ReportText(Shown(c.reg, c.value) +
                               (c.command
                                    ? ": written (a command: it keeps no value to read back)\n"
                                    : ": written and read back\n"));
        const auto ref = SettingAt(Function::kWriteSingle, c.reg);
        lineSetting = lineSetting || (ref && ref->row->lineSetting);
      }
      // Told once after the loop, however many line settings were written.
      if (lineSetting) s_.report().ReportText(std::string(kLineSettingsAfterRestart) + "\n");
      s_.report().ReportJson({{"port", QString::fromStdString(line.port.name)},
                              {"address", s_.options().address},
                              {"written", written}});
      s_.Quit(ok ? kExitDone : kExitModule);
    });
  }

 private:
  // "0x003C = 125 (upper-limit.ch1 = 12.5)".
  std::string Shown(uint16_t reg, uint16_t value) const {
    return RegisterLine(Function::kWriteSingle, reg, value, s_.options().registerFormat);
  }

  // Done unless the map has `reg` as read only, or `value` is a line
  // setting that would put the module where kv27ctl cannot reach it.
  Result<void> Allowed(uint16_t reg, uint16_t value) const {
    // The read-only test comes first, so such a register is refused whatever the value. After that
    // only line settings are looked at: a register that is no setting, or an ordinary one, passes.
    if (AccessOf(reg) == RegisterAccess::kReadOnly) {
      return Problem{"read only in the register map; --force sends it all the same"};
    }
    const auto ref = SettingAt(Function::kWriteSingle, reg);
    if (!ref || !ref->row->lineSetting) return {};
    // The reachability check works on the logical value, while the command line gave the raw one.
    // A raw value without a logical counterpart skips that check.
    const auto logical = LogicalOf(*ref->row, value);
    if (!logical) return {};
    return KeepsTheModuleReachable(*ref->row, *logical, s_.options().line);
  }

  CtlSession& s_;
  // Register and raw value, in the order of the arguments.
  std::vector<std::pair<uint16_t, uint16_t>> values_;
};

}  // namespace

extern const CtlCommand kWrite{
    .name = "write",
    .arguments = "REGISTER VALUE...",
    .help = {"registers by number from REGISTER on, each read back;",
             "one 06 a value (the module takes no function 16);",
             "values 125, -5 or 0x007D; read only ones need --force"},
    .options = {"--format", "--force"},
    .takes = {2, kAnyNumber, "needs a register and the values to write from there"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Write>,
};

}  // namespace kv27
