#include "ctl/Reporter.h"

#include <QJsonDocument>
#include <cstring>

namespace kv27 {

Reporter::Reporter(bool json, std::function<StopRequest()> stop,
                   std::function<void(WriteOutcome)> endNow, ReportDescriptors fds)
    : json_(json), stop_(std::move(stop)), endNow_(std::move(endNow)), fds_(fds) {}

Reporter::~Reporter() {
  // CloseCsv tells a failure; here the run is over, with no one to tell.
  if (csv_ >= 0) (void)CloseOutputFile(csv_);
}

WriteResult Reporter::Write(int fd, std::string_view text) {
  const WriteResult r = WriteOutput(fd, text, stop_ ? stop_() : StopRequest{});
  // A reader of the results that has gone ends the program as it ends any
  // filter; one of the messages or of the CSV file is only a failure.
  if (r.outcome == WriteOutcome::kStopAsked ||
      (r.outcome == WriteOutcome::kReaderGone && fd == fds_.out)) {
    endNow_(r.outcome);
  }
  return r;
}

void Reporter::Report(std::string_view text, const QJsonObject& json) {
  if (json_) {
    ReportJson(json);
  } else {
    ReportText(text);
  }
}

void Reporter::ReportText(std::string_view text) {
  if (!json_) ToOut(text);
}

void Reporter::ReportJson(const QJsonObject& json) {
  if (json_) ToOut(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() + "\n");
}

// A failure of standard output is told once and ends the run with status
// 1; what was written stays written, and nothing more is tried.
void Reporter::ToOut(std::string_view text) {
  if (outFailed_ || text.empty()) return;
  const WriteResult r = Write(fds_.out, text);
  if (r.outcome == WriteOutcome::kWritten) return;
  outFailed_ = true;
  Error(std::string("cannot write the output: ") + std::strerror(r.error));
}

void Reporter::Error(std::string_view text) { Stderr("kv27ctl: " + std::string(text) + "\n"); }

// Standard error has nowhere to tell its own failures; a stop while it takes
// nothing still ends the program.
void Reporter::Stderr(std::string_view text) { Write(fds_.err, text); }

Result<void> Reporter::OpenCsv(const std::string& path) {
  csvPath_ = path;
  const Result<int> fd = OpenOutputFile(path);
  if (!fd) return Problem{"cannot write " + path + ": " + fd.text()};
  csv_ = *fd;
  csvLength_ = 0;
  return {};
}

bool Reporter::Csv(std::string_view text) {
  if (csvFailed_ || csv_ < 0) return false;
  const WriteResult r = Write(csv_, text);
  if (r.outcome == WriteOutcome::kWritten) {
    csvLength_ += text.size();
    return true;
  }
  // What went of it before the failure is cut off again: the file ends
  // with the last whole row. (A FIFO cannot be cut; nothing else is tried.)
  (void)CutOutputFile(csv_, csvLength_);
  CsvFailed(std::strerror(r.error));
  return false;
}

void Reporter::CloseCsv() {
  if (csv_ < 0) return;
  if (const Result<void> closed = CloseOutputFile(csv_); !closed && !csvFailed_) {
    CsvFailed(closed.text());
  }
  csv_ = -1;
}

void Reporter::CsvFailed(const std::string& reason) {
  csvFailed_ = true;
  Error("cannot write " + csvPath_ + ": " + reason);
}

}  // namespace kv27
