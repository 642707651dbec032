// kv27ctl read: registers by number, in one request as asked (03, or 04
// with --input), each named where the register map knows it.
#include <QJsonArray>

#include "ctl/CtlSession.h"
#include "ctl/RegisterArgs.h"

namespace kv27 {

namespace {

// Prepare turns the arguments into first_ and count_; Start sends them as one request, and its
// callback reports and ends the run.
class Read : public CtlCommandRun {
 public:
  explicit Read(CtlSession& s) : s_(s) {}

  bool Prepare() override {
    const std::vector<std::string>& args = s_.options().args;
    // args[0] is read without a size check: .takes in kRead asks for at least one argument.
    const Result<uint16_t> first = RegisterAddressOf(args[0]);
    if (!first) {
      s_.report().Error(first.text());
      return false;
    }
    first_ = *first;
    if (args.size() < 2) return true;
    // The count is checked against first_, so the register has to be parsed before it. Without a
    // second argument count_ keeps its 1.
    const Result<uint16_t> count = RegisterCountOf(args[1], first_);
    if (!count) {
      s_.report().Error(count.text());
      return false;
    }
    count_ = *count;
    return true;
  }

  void Start() override {
    CtlLine& line = s_.line();
    const Function function =
        s_.options().inputRegisters ? Function::kReadInput : Function::kReadHolding;
    // The callback holds this and line by reference, so both must outlive the request. Each of its
    // paths ends in Quit; without that the run would not end.
    line.client->ReadRegisters(
        function, first_, count_, [this, &line, function](const MasterResult& r) {
          const RegisterFormat format = s_.options().registerFormat;
          QJsonObject json{{"port", QString::fromStdString(line.port.name)},
                           {"address", s_.options().address},
                           {"function", int(function)},
                           {"register", int(first_)},
                           {"count", int(count_)}};
          // A failed read still gives a JSON object with what was asked, plus the problem. The
          // exception code is added only when the module itself refused the request; after other
          // failures there is none to tell.
          if (!r.ok()) {
            s_.report().Error(s_.Where(line) + ": " + Asked(function) + ": " + r.problem);
            json.insert("problem", QString::fromStdString(r.problem));
            if (r.outcome == MasterOutcome::kException) json.insert("exception", r.exceptionCode);
            s_.report().ReportJson(json);
            return s_.Quit(kExitModule);
          }
          std::string text;
          QJsonArray registers;
          for (size_t i = 0; i < r.registers.size(); ++i) {
            // The reply holds values without addresses, so each address is counted up from first_:
            // a read of 3 from 0x003C gives 0x003C, 0x003D and 0x003E.
            const uint16_t reg = uint16_t(first_ + i);
            const uint16_t value = r.registers[i];
            text += RegisterLine(function, reg, value, format) + "\n";
            QJsonObject one{{"register", int(reg)},
                            {"raw", int(value)},
                            {"value", RegisterValueJson(value, format)}};
            // A register the map does not know has no "name" key, rather than an empty one.
            if (const std::string name = RegisterName(function, reg); !name.empty()) {
              one.insert("name", QString::fromStdString(name));
            }
            registers.append(one);
          }
          json.insert("registers", registers);
          s_.report().Report(text, json);
          s_.Quit(kExitDone);
        });
  }

 private:
  // "0x0005 by function 03", "0x0000-0x0005 by function 04".
  std::string Asked(Function function) const {
    std::string what = RegisterText(first_);
    // The range shown includes its last register, hence the -1: 6 registers from 0x0000 end at
    // 0x0005.
    if (count_ > 1) what += "-" + RegisterText(uint16_t(first_ + count_ - 1));
    return what + " by function 0" + std::to_string(int(function));
  }

  CtlSession& s_;
  uint16_t first_ = 0;
  // The count when only a register is given.
  uint16_t count_ = 1;
};

}  // namespace

extern const CtlCommand kRead{
    .name = "read",
    .arguments = "REGISTER [COUNT]",
    .help = {"registers by number (0x3C or 60), COUNT from there",
             "in one request (03; 04 with --input), each named", "where the register map knows it"},
    .options = {"--input", "--format"},
    .takes = {1, 2, "needs a register, and how many from there if more than one"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Read>,
};

}  // namespace kv27
