/*
 * Keeps a batch's report as a CSV file and derives from its rows which numbers, modules and
 * addresses are already used. Opening clears leftovers, splits the text into records, checks each
 * row and builds the history; a missing or empty file gets its header at once. From then on the
 * object holds the full text and the history in memory. Each appended row is written together with
 * all the text before it, and memory follows only once the write has succeeded, so the two stay in
 * step.
 */
#include "jobs/CommissionReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <charconv>

#include "master/ModuleClient.h"
#include "jobs/FileOwner.h"
#include "jobs/WholeFile.h"

namespace kv27 {

namespace {

// The fixed columns before the settings' and after them.
const std::vector<std::string> kFront = {"number", "time",      "hardware-id", "address",
                                         "rate",   "stop-bits", "parity"};
// HeaderFields takes the first entries of this list for the older layout, so "retries" has to stay
// behind the other two.
const std::vector<std::string> kBack = {"result", "problem", "retries"};
// Reports of an earlier version end at the problem.
constexpr size_t kOldBack = 2;
// Both words are written by ReportLine and matched exactly by Parse; changing one would make
// existing reports unreadable.
constexpr const char* kVerified = "verified";
constexpr const char* kFailed = "failed";

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b" becomes "a ""b""". Records undoes this.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + Field(fields[i]);
  return line + "\n";
}

// `back` counts the closing columns to include and must not exceed kBack.size(), or the copy runs
// past the list.
std::vector<std::string> HeaderFields(size_t back = kBack.size()) {
  std::vector<std::string> fields = kFront;
  for (const SettingRef& ref : ReportSettings())
    fields.push_back(SettingKey(*ref.row, ref.channel));
  fields.insert(fields.end(), kBack.begin(), kBack.begin() + std::ptrdiff_t(back));
  return fields;
}

// The records of a CSV text, each with the line it starts on; a quoted
// field may hold line breaks. No value when a quote is left open.
struct Record {
  int line;
  std::vector<std::string> fields;
};
Result<std::vector<Record>> Records(const QByteArray& text) {
  std::vector<Record> records;
  int line = 1;
  qsizetype i = 0;
  while (i < text.size()) {
    // Remembers the line the record starts on, while `line` itself moves on through breaks inside
    // quoted fields.
    Record record{line, {}};
    std::string field;
    bool quoted = false;
    for (;;) {
      if (i >= text.size()) {
        // Reports the line where the record began, since the open quote may have swallowed
        // everything up to the end of the text.
        if (quoted) return Problem{"a quote is not closed", record.line};
        // A last record without a line break still counts, with its last field.
        record.fields.push_back(field);
        break;
      }
      const char c = text[i++];
      if (quoted) {
        // Inside quotes a doubled quote stands for one: "a""b" is read as a"b. This has to be
        // tested before the closing quote, which would otherwise match first.
        if (c == '"' && i < text.size() && text[i] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          // Only ends the quoted part, not the field: the field is stored at the next comma, line
          // break or end of text.
          quoted = false;
        } else {
          // Breaks inside a field are counted too, so that problems in later records name the
          // right line.
          if (c == '\n') ++line;
          field += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        record.fields.push_back(field);
        field.clear();
      } else if (c == '\n' || c == '\r') {
        // Takes CR LF as one break; otherwise the line count would go up twice.
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        ++line;
        record.fields.push_back(field);
        break;
      } else {
        field += c;
      }
    }
    // Blank lines (a trailing one too) hold no row.
    if (!(record.fields.size() == 1 && record.fields[0].empty())) records.push_back(record);
  }
  return records;
}

// The whole text must be the number: "12x", " 12", "+12", an empty text and a value too large for
// int all give none. A minus sign is accepted, so callers check the range themselves.
std::optional<int> Whole(const std::string& text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

// The order of this list fixes the setting columns: the header and the rows both follow it, and a
// row's `values` must be in the same order.
std::vector<SettingRef> ReportSettings() {
  std::vector<SettingRef> refs;
  for (const SettingRef& ref : KeptSettings()) {
    if (!ref.row->lineSetting) refs.push_back(ref);
  }
  return refs;
}

std::string ReportHeader() { return Line(HeaderFields()); }

std::string ReportLine(const CommissionRow& row) {
  std::vector<std::string> fields = {std::to_string(row.number),
                                     row.time,
                                     std::to_string(row.hardwareId),
                                     std::to_string(row.address),
                                     std::to_string(row.line.bitRate),
                                     std::string(Row(row.line.stopBits).name),
                                     std::string(Row(row.line.parity).name)};
  const std::vector<SettingRef> refs = ReportSettings();
  for (size_t i = 0; i < refs.size(); ++i) {
    // A value that is missing, or beyond the end of a short list, becomes an empty cell, so every
    // row keeps the header's width.
    const auto& v = i < row.values.size() ? row.values[i] : std::nullopt;
    fields.push_back(v ? StoredText(*refs[i].row, *v) : std::string());
  }
  fields.push_back(row.verified ? kVerified : kFailed);
  // A verified row never shows a problem, even if the row carries one.
  fields.push_back(row.verified ? std::string() : row.problem);
  fields.push_back(std::to_string(row.retries));
  return Line(fields);
}

namespace {

// The report's records, and whether it has the retries column.
struct Parsed {
  std::vector<Record> records;
  bool withRetries = true;
  ReportHistory history;
};

// Stops at the first bad row with its line, so a history comes back only when all rows passed.
Result<Parsed> Parse(const QByteArray& text) {
  Parsed parsed;
  ReportHistory& history = parsed.history;
  auto all = Records(text);
  if (!all) return all.problem();
  parsed.records = std::move(*all);
  // An empty text is no error: it gives an empty history, and Open then writes the header.
  if (parsed.records.empty()) return parsed;
  std::vector<std::string> header = HeaderFields();
  // The two headers differ in length, so at most one matches, and the match sets the width every
  // row must have.
  if (parsed.records[0].fields == HeaderFields(kOldBack)) {
    header = HeaderFields(kOldBack);
    parsed.withRetries = false;
  } else if (parsed.records[0].fields != header) {
    return Problem{
        "not the header of a commissioning report (" + ReportHeader().substr(0, 40) + "...)", 1};
  }
  const std::vector<Record>& records = parsed.records;
  // The first three positions follow kFront. The older header ends in result and problem, so its
  // size less 2 is the result's position, and the newer layout has it at the same place.
  const size_t number = 0, id = 2, address = 3, result = HeaderFields(kOldBack).size() - 2;
  for (size_t r = 1; r < records.size(); ++r) {
    const Record& rec = records[r];
    // Must come before the fields are read by position, since a short row would be indexed past
    // its end.
    if (rec.fields.size() != header.size()) {
      return Problem{std::to_string(rec.fields.size()) + " columns, the header has " +
                         std::to_string(header.size()),
                     rec.line};
    }
    const auto n = Whole(rec.fields[number]);
    const auto i = Whole(rec.fields[id]);
    const auto a = Whole(rec.fields[address]);
    if (!n || *n < 1) return Problem{"the number is not a whole number from 1 on", rec.line};
    if (!i || *i < 0 || *i > 0xFFFF) return Problem{"the hardware ID is not 0 to 65535", rec.line};
    if (!a || *a < kMinStationAddress || *a > kMaxStationAddress) {
      return Problem{"the address is not 1 to 247", rec.line};
    }
    const std::string& outcome = rec.fields[result];
    if (outcome != kVerified && outcome != kFailed) {
      return Problem{"the result is neither \"verified\" nor \"failed\"", rec.line};
    }
    // Empty in the rows of a report that had no such column.
    if (parsed.withRetries && !rec.fields.back().empty()) {
      // The retries are only checked; the history does not keep them.
      if (const auto retries = Whole(rec.fields.back()); !retries || *retries < 0) {
        return Problem{"the retries are not a whole number from 0 on", rec.line};
      }
    }
    // The largest number, not the last row's, so rows in any order still leave a higher number
    // free for the next one.
    history.lastNumber = std::max(history.lastNumber, *n);
    if (outcome == kVerified) {
      // When an ID is verified twice, the later row's address replaces the earlier one here, but
      // both addresses stay in doneAddresses.
      history.doneIds[*i] = *a;
      history.doneAddresses.insert(*a);
    } else {
      history.failedAddresses.insert(*a);
    }
  }
  return parsed;
}

// The report's text with the retries column, left empty in the rows.
QByteArray WithRetries(const std::vector<Record>& records) {
  std::string text = ReportHeader();
  // Starts at 1 because record 0 is the older header, already replaced by the new one.
  for (size_t r = 1; r < records.size(); ++r) {
    std::vector<std::string> fields = records[r].fields;
    fields.emplace_back();
    text += Line(fields);
  }
  return QByteArray::fromStdString(text);
}

// Six letters or digits: what QSaveFile puts after the report's name and a
// dot for the file it writes before renaming it over the report.
bool IsTemporaryName(const QString& name, const QString& report) {
  // Seven more characters: the dot and the six after it, as in "batch.csv.a1B2c3" for "batch.csv".
  if (name.size() != report.size() + 7 || !name.startsWith(report + QLatin1Char('.'))) return false;
  for (qsizetype i = report.size() + 1; i < name.size(); ++i) {
    const QChar c = name[i];
    if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
      return false;
    }
  }
  return true;
}

// Removes what an earlier run, ended while writing the report at `path`,
// left beside it; the names of those removed.
std::vector<QString> RemoveLeftovers(const QString& path) {
  std::vector<QString> removed;
  const QFileInfo report(path);
  const QDir folder = report.absoluteDir();
  const QByteArray oldHeader = QByteArray::fromStdString(Line(HeaderFields(kOldBack)));
  const QByteArray header = QByteArray::fromStdString(ReportHeader());
  for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    // The name alone is not enough to delete a file: it must also be a regular file and no link,
    // belong to this user and begin with a report's header.
    if (!IsTemporaryName(f.fileName(), report.fileName()) || f.isSymLink() || !f.isFile()) continue;
    if (!OwnedByThisUser(f)) continue;
    QFile file(f.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The newer header is the longer one, so this many bytes are enough to compare with either. A
    // file cut off inside its header matches neither and stays.
    const QByteArray head = file.read(header.size());
    // Closed before the removal, because Windows does not delete a file that is still open here.
    file.close();
    if (!head.startsWith(header) && !head.startsWith(oldHeader)) continue;
    // A file that cannot be removed is simply not listed; opening the report goes on.
    if (QFile::remove(f.filePath())) removed.push_back(f.fileName());
  }
  return removed;
}

}  // namespace

Result<ReportHistory> ParseReport(const QByteArray& text) {
  auto parsed = Parse(text);
  if (!parsed) return parsed.problem();
  return std::move(parsed->history);
}

Result<ReportFile> ReportFile::Open(const QString& path) {
  // Done before the report itself is looked at, so leftovers are removed even when Open then
  // refuses the report.
  std::vector<QString> leftovers = RemoveLeftovers(path);
  const QFileInfo info(path);
  QByteArray text;
  // A missing file leaves `text` empty and from here on is treated like an empty one.
  if (info.exists()) {
    if (!info.isFile()) return Problem{path.toStdString() + ": not a regular file"};
    // The size is tested before the file is opened, so one that is far too large is never loaded.
    if (info.size() > kMaxReportBytes) {
      return Problem{path.toStdString() + ": larger than a report can be (" +
                     std::to_string(kMaxReportBytes / (1024 * 1024)) + " MiB)"};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
      return Problem{path.toStdString() + ": " + f.errorString().toStdString()};
    text = f.read(kMaxReportBytes + 1);
    if (f.error() != QFileDevice::NoError) {
      return Problem{path.toStdString() + ": " + f.errorString().toStdString()};
    }
  }
  auto parsed = Parse(text);
  if (!parsed) {
    return Problem{path.toStdString() + ":" + std::to_string(parsed.problem().line) + ": " +
                   parsed.text()};
  }
  if (!text.isEmpty() && !parsed->withRetries) {
    // Written with the column by the first row added.
    text = WithRetries(parsed->records);
  } else if (text.isEmpty()) {
    text = QByteArray::fromStdString(ReportHeader());
    // Written now rather than with the first row, so a report that cannot be created makes Open
    // fail.
    if (auto made = WriteWholeFile(path, text); !made) {
      return Problem{path.toStdString() + ": " + made.text()};
    }
  } else if (!text.endsWith('\n')) {
    // A last line without its end: the next row starts a line of its own.
    text += '\n';
  }
  ReportFile file(path, std::move(text), std::move(parsed->history));
  file.leftovers_ = std::move(leftovers);
  return file;
}

Result<void> ReportFile::Append(const CommissionRow& row) {
  const QByteArray next = text_ + QByteArray::fromStdString(ReportLine(row));
  // Writes the whole report again, not just the new row, so a failed write cannot leave half a row
  // behind.
  if (auto written = WriteWholeFile(path_, next); !written) {
    return Problem{path_.toStdString() + ": " + written.text()};
  }
  // Text and history change only after the write. After a failure they still match the file, and
  // the same row can be appended again without appearing twice.
  text_ = next;
  if (row.verified) {
    // The same bookkeeping as in Parse, so the history equals what reading the file again would
    // give.
    history_.doneIds[row.hardwareId] = row.address;
    history_.doneAddresses.insert(row.address);
  } else {
    history_.failedAddresses.insert(row.address);
  }
  history_.lastNumber = std::max(history_.lastNumber, row.number);
  return {};
}

}  // namespace kv27
