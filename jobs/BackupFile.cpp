/*
 * Turns a backup of the module's settings into JSON text and back, and works out what a restore
 * would have to write. On the way out, the settings listed for reading are gathered into a backup,
 * which exists only if every reading succeeded, and are then written as one whole file. On the way
 * in, the file is read under a size limit, checked as JSON, and checked setting by setting. The
 * first thing found wrong ends the check with a refusal that carries a kind and a line number. A
 * backup that passes can be compared with fresh module readings to give one restore action per
 * setting.
 */
#include "jobs/BackupFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "base/FileKind.h"
#include "codec/EchoedText.h"

namespace kv27 {

namespace {

// The writer, the key scan and the check all use this one name, so they agree on which nested
// object holds the settings.
constexpr const char* kSettings = "settings";

// The line of every key of the top-level object and of the "settings"
// object, for a text that is valid JSON, and the first key that an object
// among them holds twice (Qt's parser keeps the last one without a word).
struct KeyLines {
  std::map<std::string, int> top;
  // Holds only keys directly inside the "settings" object. Keys nested deeper are not recorded.
  std::map<std::string, int> settings;
  struct Twice {
    std::string key;
    int first = 0, second = 0;  // lines
  };
  // Only the first repeat met in the text is kept; later ones leave it unchanged.
  std::optional<Twice> twice;
};

// The text of the JSON string starting at text[at] (a '"'), with its escapes
// decoded as the parser decodes them; `end` is set past its closing quote.
std::string StringAt(const QByteArray& text, qsizetype at, qsizetype& end, int& line) {
  qsizetype i = at + 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    // Skipping the character after a backslash keeps an escaped quote from ending the string: in
    // "a\"b" the scan stops at the last quote, not the middle one.
    if (text[i] == '\\') ++i;  // the escaped character is part of the string
  }
  end = i;
  const QByteArray token = text.mid(at, i - at + 1);
  line += int(token.count('\n'));
  // The token, quotes included, is wrapped in an array because QJsonDocument is given a container,
  // not a bare string. Qt thus decodes the escapes itself, and the result matches the keys of the
  // parsed document.
  const QJsonArray one = QJsonDocument::fromJson("[" + token + "]").array();
  return one.isEmpty() ? std::string() : one.first().toString().toStdString();
}

// Walks the text once, using the depth of open containers to tell which object a key belongs to.
// In {"settings": {"a": 1}} the key "settings" is met at depth 1 and becomes topKey, so "a" at
// depth 2 goes into the settings map. The text must already have passed the parser, since nothing
// here reports bad syntax.
KeyLines FindKeyLines(const QByteArray& text) {
  KeyLines lines;
  int line = 1;
  std::vector<char> open;  // the containers around the current place, '{' or '['
  std::string topKey;      // the top-level key whose value is being read
  bool expectKey = false;
  const auto note = [&](std::map<std::string, int>& m, const std::string& key, int at) {
    const auto [it, added] = m.emplace(key, at);
    if (!added && !lines.twice) lines.twice = KeyLines::Twice{key, it->second, at};
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '{' || c == '[') {
      open.push_back(c);
      expectKey = c == '{';
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
      expectKey = false;
    } else if (c == ',') {
      // A comma announces another key only inside an object; in an array the next string is a
      // value.
      expectKey = !open.empty() && open.back() == '{';
    } else if (c == ':') {
      expectKey = false;
    } else if (c == '"') {
      const int startLine = line;
      qsizetype end = i;
      const std::string s = StringAt(text, i, end, line);
      // `end` is the index of the closing quote, and the loop's own increment then steps over it.
      // Without the jump, braces and commas inside the string would be taken for structure.
      i = end;
      if (!expectKey) continue;
      if (open.size() == 1) {
        note(lines.top, s, startLine);
        topKey = s;
      } else if (open.size() == 2 && topKey == kSettings) {
        note(lines.settings, s, startLine);
      }
    }
  }
  return lines;
}

int LineOfOffset(const QByteArray& text, qsizetype offset) {
  int line = 1;
  for (qsizetype i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

using RK = BackupRefusal::Kind;

// Leaves `backup` empty, which is how callers tell a refusal from a backup that passed.
BackupCheck Refuse(RK kind, int line, std::string key = {}) {
  BackupCheck c;
  c.refusal.kind = kind;
  c.refusal.line = line;
  c.refusal.key = std::move(key);
  return c;
}

}  // namespace

QByteArray BackupJson(const Backup& backup) {
  QJsonObject settings;
  for (const BackupSetting& s : backup.settings) {
    settings.insert(QString::fromStdString(SettingKey(*s.ref.row, s.ref.channel)),
                    QString::fromStdString(StoredText(*s.ref.row, s.logical)));
  }
  QJsonObject o;
  o.insert("tool", QString::fromStdString(backup.tool));
  o.insert("version", QString::fromStdString(backup.version));
  o.insert("time", QString::fromStdString(backup.time));
  // Port and device are left out when empty; the check reads an absent one back as an empty
  // string, so nothing is lost.
  if (!backup.port.empty()) o.insert("port", QString::fromStdString(backup.port));
  if (!backup.device.empty()) o.insert("device", QString::fromStdString(backup.device));
  o.insert("address", backup.address);
  o.insert("hardware-id", backup.hardwareId);
  o.insert(kSettings, settings);
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// AssembleBackup takes a reading whose row is not kept to be the hardware id, so this list must
// hold no other such row, or the later one would overwrite it.
std::vector<SettingRef> BackupReads() {
  std::vector<SettingRef> refs = KeptSettings();
  refs.push_back({FindSetting("hardware-id"), 0});
  return refs;
}

// One failed reading withholds the whole backup, yet the loop goes on so that `failed` names all
// of them.
BackupAssembly AssembleBackup(Backup header, const std::vector<SettingReading>& readings) {
  BackupAssembly assembly;
  header.settings.clear();
  for (const SettingReading& r : readings) {
    if (!r.ok()) {
      assembly.failed.push_back(r);
    } else if (r.ref.row->kept) {
      header.settings.push_back({r.ref, *LogicalOf(*r.ref.row, *r.raw), 0});
    } else {
      header.hardwareId = *r.raw;
    }
  }
  if (assembly.failed.empty()) assembly.backup = std::move(header);
  return assembly;
}

Result<void> SaveBackupFile(const QString& path, const Backup& backup) {
  return WriteWholeFile(path, BackupJson(backup));
}

std::string BackupReadRefusalText(const BackupReadRefusal& r) {
  using K = BackupReadRefusal::Kind;
  switch (r.kind) {
    case K::kNone: return {};
    case K::kNotAFile: return "it is " + NotAFileText(r.fileKind);
    case K::kTooLarge:
      return "it holds " +
             (r.size ? std::to_string(r.size)
                     : "more than " + std::to_string(kMaxBackupFileBytes)) +
             " bytes; a backup file is at most " + std::to_string(kMaxBackupFileBytes / 1024) +
             " KiB";
    case K::kAbsent:
    case K::kNoPermission:
    case K::kSystem: return r.systemWords;
  }
  return {};
}

namespace {

using RRK = BackupReadRefusal::Kind;

BackupText ReadRefused(RRK kind, std::string systemWords = {}) {
  BackupText t;
  t.refusal.kind = kind;
  t.refusal.systemWords = std::move(systemWords);
  return t;
}

// A reason of the system, by what the window can say of it.
BackupText SystemRefused(const std::error_code& ec, std::string words) {
  if (ec == std::errc::no_such_file_or_directory) return ReadRefused(RRK::kAbsent, words);
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return ReadRefused(RRK::kNoPermission, words);
  }
  return ReadRefused(RRK::kSystem, words);
}

}  // namespace

BackupText ReadBackupFile(const QString& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = path.toStdString();
  // The kind is checked before the open, because opening something like a named pipe could wait
  // for a writer.
  const FileKind kind = KindOfFile(file, ec);
  if (ec) return SystemRefused(ec, ec.message());
  if (kind != FileKind::kRegular) {
    BackupText t = ReadRefused(RRK::kNotAFile);
    t.refusal.fileKind = kind;
    return t;
  }
  const auto tooLarge = [](uintmax_t bytes) {
    BackupText t = ReadRefused(RRK::kTooLarge);
    t.refusal.size = bytes;
    return t;
  };
  const uintmax_t size = fs::file_size(file, ec);
  // A failed file_size returns the largest uintmax_t, so `ec` has to be tested first or it would
  // pass for a huge file. An unknown size is no refusal here, as the read below is bounded anyway.
  if (!ec && size > uintmax_t(kMaxBackupFileBytes)) return tooLarge(size);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    // The open's own reason, where the system left it.
    const std::error_code why(errno, std::generic_category());
    return SystemRefused(why, f.errorString().toStdString());
  }
  // One byte more than the limit tells a file that grew since it was
  // measured from one that is just full.
  QByteArray text = f.read(kMaxBackupFileBytes + 1);
  if (f.error() != QFileDevice::NoError) {
    return ReadRefused(RRK::kSystem, f.errorString().toStdString());
  }
  if (text.size() > kMaxBackupFileBytes) return tooLarge(0);
  BackupText t;
  t.text = std::move(text);
  return t;
}

Result<QByteArray> ReadBackupText(const QString& path) {
  BackupText t = ReadBackupFile(path);
  if (!t.text) return Problem{BackupReadRefusalText(t.refusal)};
  return std::move(*t.text);
}

// The order of checks matters: the key scan needs valid JSON, and repeated keys must be refused
// before values are read, because the parsed document holds just one of them.
BackupCheck CheckBackup(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    BackupCheck c = Refuse(RK::kNotJson, LineOfOffset(text, error.offset));
    c.refusal.jsonError = error.error;
    c.refusal.jsonText = error.errorString().toStdString();
    return c;
  }
  if (!doc.isObject()) return Refuse(RK::kNotAnObject, 1);
  const QJsonObject o = doc.object();
  const KeyLines lines = FindKeyLines(text);
  if (lines.twice) {
    BackupCheck c = Refuse(RK::kGivenTwice, lines.twice->second, Echoed(lines.twice->key));
    c.refusal.firstLine = lines.twice->first;
    return c;
  }
  const auto lineOf = [&](const std::map<std::string, int>& m, const std::string& key,
                          int fallback) {
    auto it = m.find(key);
    return it == m.end() ? fallback : it->second;
  };
  const int lastLine = LineOfOffset(text, text.size());

  Backup b;
  b.tool = o.value("tool").toString().toStdString();
  for (const char* field : {"version", "time"}) {
    const QJsonValue v = o.value(field);
    if (v.isUndefined()) return Refuse(RK::kFieldMissing, 1, field);
    if (!v.isString()) return Refuse(RK::kNotAText, lineOf(lines.top, field, 1), field);
  }
  b.version = o.value("version").toString().toStdString();
  b.time = o.value("time").toString().toStdString();
  b.port = o.value("port").toString().toStdString();
  b.device = o.value("device").toString().toStdString();
  b.address = o.value("address").toInt();
  const QJsonValue id = o.value("hardware-id");
  if (id.isUndefined()) return Refuse(RK::kFieldMissing, 1, "hardware-id");
  // toInt(-1) yields -1 for a number that is not whole, so 12.5 fails the comparison. A real -1
  // passes it and is caught by the test below zero. 0 and 65535 are accepted, 65536 is not.
  if (!id.isDouble() || id.toDouble() != double(id.toInt(-1)) || id.toInt() < 0 ||
      id.toInt() > 0xFFFF) {
    return Refuse(RK::kBadHardwareId, lineOf(lines.top, "hardware-id", 1));
  }
  b.hardwareId = id.toInt();
  const QJsonValue settingsValue = o.value(kSettings);
  if (settingsValue.isUndefined()) return Refuse(RK::kFieldMissing, 1, kSettings);
  const int settingsLine = lineOf(lines.top, kSettings, 1);
  if (!settingsValue.isObject()) return Refuse(RK::kSettingsNotAnObject, settingsLine);
  const QJsonObject settings = settingsValue.toObject();

  // Nothing but kept settings, each a value in range.
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const std::string key = it.key().toStdString();
    const int line = lineOf(lines.settings, key, settingsLine);
    const auto ref = ParseSettingKey(key);
    if (!ref) return Refuse(RK::kUnknownSetting, line, Echoed(key));
    if (!ref->row->kept) return Refuse(RK::kNotKept, line, Echoed(key));
    QString valueText;
    if (it.value().isString()) {
      valueText = it.value().toString();
    } else if (it.value().isDouble()) {
      // A number goes through the same text parser as a string, so 5 and "5" are judged alike.
      valueText = it.value().toVariant().toString();
    } else {
      return Refuse(RK::kNotAValue, line, key);
    }
    const Result<int32_t> v = ParseStoredValue(*ref->row, valueText.toStdString());
    if (!v) {
      BackupCheck c = Refuse(RK::kBadValue, line, key);
      c.refusal.ref = *ref;
      c.refusal.value = Echoed(valueText.toStdString());
      c.refusal.refusal = ValueRefusal(v.problem().code);
      c.refusal.valueProblem = v.text();
      return c;
    }
  }
  // The first pass refused what does not belong; this one demands that each kept setting is there.
  // The parse result is used unchecked because the first pass has already parsed every value
  // present, so the two loops must stay in this order. The settings come out in the order of
  // KeptSettings, not of the file.
  for (const SettingRef& ref : KeptSettings()) {
    const std::string key = SettingKey(*ref.row, ref.channel);
    const QJsonValue v = settings.value(QString::fromStdString(key));
    if (v.isUndefined()) {
      return Refuse(RK::kSettingMissing, settingsLine == 1 ? lastLine : settingsLine, key);
    }
    const QString valueText = v.isString() ? v.toString() : v.toVariant().toString();
    b.settings.push_back({ref, *ParseStoredValue(*ref.row, valueText.toStdString()),
                          lineOf(lines.settings, key, settingsLine)});
  }
  BackupCheck c;
  c.backup = std::move(b);
  return c;
}

Result<Backup> ParseBackup(const QByteArray& text) {
  BackupCheck c = CheckBackup(text);
  // The problem's code carries the refusal kind as a number, next to its text and line.
  if (!c.backup) return Problem{BackupRefusalText(c.refusal), c.refusal.line, int(c.refusal.kind)};
  return std::move(*c.backup);
}

// Gives one item per backup setting, in the same order. A setting with no successful reading stays
// without a module value; if several readings match, the last one counts.
std::vector<RestoreItem> CompareWithModule(const Backup& backup,
                                           const std::vector<SettingReading>& module,
                                           bool withLineSettings) {
  std::vector<RestoreItem> items;
  for (const BackupSetting& s : backup.settings) {
    RestoreItem item;
    item.ref = s.ref;
    item.file = s.logical;
    for (const SettingReading& r : module) {
      if (r.ref.row == s.ref.row && r.ref.channel == s.ref.channel && r.raw) {
        item.module = LogicalOf(*r.ref.row, *r.raw);
      }
    }
    if (!item.module) {
      item.action = RestoreAction::kUnread;
    } else if (*item.module == item.file) {
      // Equality is tested before the line-setting rule, so a line setting that already matches is
      // reported as the same even when line settings are excluded. Only one that differs is left
      // alone.
      item.action = RestoreAction::kSame;
    } else if (s.ref.row->lineSetting && !withLineSettings) {
      item.action = RestoreAction::kLeftAlone;
    } else {
      item.action = RestoreAction::kWrite;
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace kv27
