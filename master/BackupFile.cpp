/*
 * Turns a backup into JSON text and back, and compares it with a module. For saving, the readings
 * of what BackupReads lists go through AssembleBackup, which yields a backup only when none
 * failed, and then through BackupJson. For loading, ParseBackup lets Qt parse the text, scans it a
 * second time for the lines of the keys, since Qt's objects carry no positions, and refuses at the
 * first fault it meets. CompareWithModule then decides for each setting in the backup what a
 * restore does with it.
 */
#include "master/BackupFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <map>

namespace kv27 {

namespace {

constexpr const char* kSettings = "settings";

// The line of every key of the top-level object and of the "settings"
// object, for a text that is valid JSON.
struct KeyLines {
  std::map<std::string, int> top;
  std::map<std::string, int> settings;
};

// Walks the text once, counting lines and nesting. A string is taken as a key only while expectKey
// is set, which an opening brace or a comma does and a colon ends. In {"settings": {"a": 1}},
// "settings" is met at depth 1 and "a" at depth 2 under it. Brackets are not checked, so the text
// must have parsed before.
KeyLines FindKeyLines(const QByteArray& text) {
  KeyLines lines;
  int line = 1, depth = 0;
  std::string topKey;  // the top-level key whose value is being read
  bool expectKey = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '{') {
      ++depth;
      expectKey = true;
    } else if (c == '}') {
      --depth;
      expectKey = false;
    } else if (c == '[') {
      ++depth;
      expectKey = false;
    } else if (c == ']') {
      --depth;
    } else if (c == ',') {
      expectKey = true;
    } else if (c == ':') {
      expectKey = false;
    } else if (c == '"') {
      const int startLine = line;
      std::string s;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Stepping over the character after a backslash keeps an escaped quote from ending the
        // string early.
        if (text[i] == '\\') {
          ++i;  // the escaped character is part of the string
          if (i < text.size()) s += text[i];
          continue;
        }
        s += text[i];
      }
      // A string value is dropped only here, after it was read to its end, so that braces, commas
      // and colons inside it never reach the counting above.
      if (!expectKey) continue;
      if (depth == 1) {
        lines.top.emplace(s, startLine);
        topKey = s;
      } else if (depth == 2 && topKey == kSettings) {
        lines.settings.emplace(s, startLine);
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

BackupParse Refuse(int line, std::string problem) { return {std::nullopt, line, std::move(problem)}; }

}  // namespace

// Each setting is written as a text under its key. An empty port or device is left out, which
// ParseBackup reads back as empty.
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
  if (!backup.port.empty()) o.insert("port", QString::fromStdString(backup.port));
  if (!backup.device.empty()) o.insert("device", QString::fromStdString(backup.device));
  o.insert("address", backup.address);
  o.insert("hardware-id", backup.hardwareId);
  o.insert(kSettings, settings);
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::vector<SettingRef> BackupReads() {
  std::vector<SettingRef> refs = KeptSettings();
  // The hardware ID is no kept setting but belongs in the backup, so it is read along with them.
  refs.push_back({FindSetting("hardware-id"), 0});
  return refs;
}

BackupAssembly AssembleBackup(Backup header, const std::vector<SettingReading>& readings) {
  BackupAssembly assembly;
  header.settings.clear();
  for (const SettingReading& r : readings) {
    if (!r.ok()) {
      assembly.failed.push_back(r);
    } else if (r.ref.row->kept) {
      // The 0 is the setting's line in a file; a value read from a module has none.
      header.settings.push_back({r.ref, *LogicalOf(*r.ref.row, *r.raw), 0});
    } else {
      // Any reading that is not of a kept setting is taken as the hardware ID, so the readings
      // must be those of BackupReads().
      header.hardwareId = *r.raw;
    }
  }
  // One failed reading is enough to leave the backup empty; the caller finds the reasons in the
  // failed list.
  if (assembly.failed.empty()) assembly.backup = std::move(header);
  return assembly;
}

bool SaveBackupFile(const QString& path, const Backup& backup, QString* error,
                    FileFailure* failure) {
  return WriteWholeFile(path, BackupJson(backup), error, failure);
}

BackupParse ParseBackup(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    return Refuse(LineOfOffset(text, error.offset),
                  "not valid JSON: " + error.errorString().toStdString());
  }
  if (!doc.isObject()) return Refuse(1, "not a backup: the file is not a JSON object");
  const QJsonObject o = doc.object();
  const KeyLines lines = FindKeyLines(text);
  // The fallback is the line reported when the scan did not record the key.
  const auto lineOf = [&](const std::map<std::string, int>& m, const std::string& key, int fallback) {
    auto it = m.find(key);
    return it == m.end() ? fallback : it->second;
  };
  const int lastLine = LineOfOffset(text, text.size());

  Backup b;
  b.tool = o.value("tool").toString().toStdString();
  // Only these two texts are required. The tool, port, device and address may be missing, and then
  // read as empty or 0.
  for (const char* field : {"version", "time"}) {
    const QJsonValue v = o.value(field);
    if (v.isUndefined()) return Refuse(1, std::string("the field \"") + field + "\" is missing");
    if (!v.isString()) {
      return Refuse(lineOf(lines.top, field, 1), std::string("\"") + field + "\" must be a text");
    }
  }
  b.version = o.value("version").toString().toStdString();
  b.time = o.value("time").toString().toStdString();
  b.port = o.value("port").toString().toStdString();
  b.device = o.value("device").toString().toStdString();
  b.address = o.value("address").toInt();
  const QJsonValue id = o.value("hardware-id");
  if (id.isUndefined()) return Refuse(1, "the field \"hardware-id\" is missing");
  // toInt(-1) gives -1 for a number that is no whole int, so 12.5 fails the comparison with
  // itself. A real -1 passes that comparison and is caught by the test for negative values, and
  // 70000 by the upper limit.
  if (!id.isDouble() || id.toDouble() != double(id.toInt(-1)) || id.toInt() < 0 ||
      id.toInt() > 0xFFFF) {
    return Refuse(lineOf(lines.top, "hardware-id", 1),
                  "\"hardware-id\" must be a whole number from 0 to 65535");
  }
  b.hardwareId = id.toInt();
  const QJsonValue settingsValue = o.value(kSettings);
  if (settingsValue.isUndefined()) return Refuse(1, "the field \"settings\" is missing");
  const int settingsLine = lineOf(lines.top, kSettings, 1);
  if (!settingsValue.isObject()) return Refuse(settingsLine, "\"settings\" must be an object");
  const QJsonObject settings = settingsValue.toObject();

  // Nothing but kept settings, each a value in range.
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const std::string key = it.key().toStdString();
    const int line = lineOf(lines.settings, key, settingsLine);
    const auto ref = ParseSettingKey(key);
    if (!ref) return Refuse(line, "unknown setting \"" + key + "\"");
    if (!ref->row->kept) return Refuse(line, "\"" + key + "\" is not a setting a backup keeps");
    QString valueText;
    if (it.value().isString()) {
      valueText = it.value().toString();
    } else if (it.value().isDouble()) {
      // A bare number is accepted as well as a text, so 12.5 and "12.5" are parsed alike.
      valueText = it.value().toVariant().toString();
    } else {
      return Refuse(line, "\"" + key + "\" must be a value such as \"12.5\"");
    }
    const ParsedValue v = ParseStoredValue(*ref->row, valueText.toStdString());
    if (!v.logical) return Refuse(line, key + ": " + v.problem);
  }
  // The loop above has shown that every value present parses, so the result can be dereferenced
  // below without a test. This loop finds the settings that are missing and puts them in the order
  // of KeptSettings(), whatever their order in the file.
  for (const SettingRef& ref : KeptSettings()) {
    const std::string key = SettingKey(*ref.row, ref.channel);
    const QJsonValue v = settings.value(QString::fromStdString(key));
    if (v.isUndefined()) {
      return Refuse(settingsLine == 1 ? lastLine : settingsLine,
                    "the setting \"" + key + "\" is missing");
    }
    const QString valueText = v.isString() ? v.toString() : v.toVariant().toString();
    b.settings.push_back({ref, *ParseStoredValue(*ref.row, valueText.toStdString()).logical,
                          lineOf(lines.settings, key, settingsLine)});
  }
  return {b, 0, {}};
}

std::vector<RestoreItem> CompareWithModule(const Backup& backup,
                                           const std::vector<SettingReading>& module,
                                           bool withLineSettings) {
  std::vector<RestoreItem> items;
  for (const BackupSetting& s : backup.settings) {
    RestoreItem item;
    item.ref = s.ref;
    item.file = s.logical;
    for (const SettingReading& r : module) {
      // A reading without a raw value is passed over, which leaves item.module empty and the
      // setting marked as unread.
      if (r.ref.row == s.ref.row && r.ref.channel == s.ref.channel && r.raw) {
        item.module = LogicalOf(*r.ref.row, *r.raw);
      }
    }
    if (!item.module) {
      item.action = RestoreAction::kUnread;
    } else if (*item.module == item.file) {
      // Tested before the line settings, so a line setting that already matches counts as the same
      // and not as left alone.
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
