#pragma once
// The report of commissioning a batch: CSV, one row per module taken, with
// a header, so that a spreadsheet or a script reads which module (hardware
// ID) got which station address and how it ended.
//
//   number,time,hardware-id,address,rate,stop-bits,parity,upper-limit.ch1,...,result,problem,retries
//   1,2026-12-31T10:15:02.123+01:00,4660,12,9600,1,none,100.0,...,verified,,0
//   2,2026-12-31T10:16:40.517+01:00,813,13,9600,1,none,,...,failed,"upper-limit.ch1 reads 90.0, the
//   profile 100.0",3
//
// The settings' columns are every setting a backup keeps that is not the
// address or a line setting, in the description's order, with their values
// as a backup file holds them (list settings by their code) as the module
// held them at the end; empty where they could not be read. The line
// settings are the bit rate, the stop bits' name ("1", "1.5", "2") and the
// parity's ("none", "odd", "even"). `result` is "verified" or "failed";
// `problem` says what differed or failed; `retries` how many exchanges
// with the module were tried again. A report of an earlier version has no
// `retries` column: it is read as it is, and the first row added rewrites
// it with the column (empty in its rows). Fields that hold a comma, a quote
// or a line break are quoted, quotes doubled.
//
// The file is written whole after every row (WriteWholeFile): a crash, a
// full disk or a pulled USB stick leaves the rows written before, never a
// row cut in half.
#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "jobs/CommissionProblem.h"

namespace kv27 {

struct CommissionRow {
  int number = 0;
  std::string time;
  int hardwareId = 0;
  int address = 0;
  LineFormat line;
  // ReportSettings(), in order: each one's value, none where unread.
  std::vector<std::optional<int32_t>> values;
  bool verified = false;
  std::string problem;  // English, when not verified
  int retries = 0;      // exchanges with the module tried again
  // The problem by its kind and values, for a row of this run (kNone for a
  // row read from a report): what the window says in its language.
  CommissionProblem cause;
};

// The settings that have a column of their own, in column order.
std::vector<SettingRef> ReportSettings();
// The header line and a row's line, each ending in "\n".
std::string ReportHeader();
std::string ReportLine(const CommissionRow& row);

// What a report already holds: what a further run continues from.
struct ReportHistory {
  int lastNumber = 0;
  std::map<int, int> doneIds;     // hardware ID -> station address, of verified rows
  std::set<int> doneAddresses;    // addresses of verified rows
  std::set<int> failedAddresses;  // addresses of failed rows
};

// The history of a report's text: its header must be ReportHeader() and
// every row must have its columns, a number, an ID, an address and a
// result; otherwise the problem, with the line (1-based) it was found at.
// An empty text is an empty history.
Result<ReportHistory> ParseReport(const QByteArray& text);

// The largest report read: ten thousand rows are under 2 MiB.
inline constexpr qint64 kMaxReportBytes = 16 * 1024 * 1024;

// A report file being added to: opened once, then a row at a time.
class ReportFile {
 public:
  // Reads the file at `path` when it exists (a regular file of at most
  // kMaxReportBytes, a report) and otherwise makes it with its header, so
  // that a folder that cannot be written is found before any module is
  // touched. The problem names the file ("batch.csv:4: the address is not
  // 1 to 247", "batch.csv: Permission denied").
  //
  // A temporary file that an earlier run left beside it when it ended
  // while writing the report (`batch.csv.XXXXXX`: the report's name, a dot
  // and six letters or digits, a regular file of this user that begins
  // with a report's header) is removed first; leftovers() names them.
  static Result<ReportFile> Open(const QString& path);
  const std::vector<QString>& leftovers() const { return leftovers_; }

  const ReportHistory& history() const { return history_; }
  const QString& path() const { return path_; }
  // Adds the row's line and writes the whole file; the problem is the
  // system's reason when it could not be written (the file then holds the
  // rows before).
  Result<void> Append(const CommissionRow& row);

 private:
  ReportFile(QString path, QByteArray text, ReportHistory history)
      : path_(std::move(path)), text_(std::move(text)), history_(std::move(history)) {}
  QString path_;
  QByteArray text_;
  ReportHistory history_;
  std::vector<QString> leftovers_;
};

}  // namespace kv27
