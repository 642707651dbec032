// publish's configuration file: its keys are the long options, its lines
// carry their names and stations, the command line stands over it, and a
// broken file says where.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "ctl/CtlOptions.h"
#include "ctl/PublishConfig.h"

using namespace kv27;

namespace {

// Runs a configuration through the same two steps for each case: the command line is parsed first,
// then the file it names is applied to the parsed options. Each test gets its own temporary
// folder, which is removed with the fixture.
class PublishConfigTest : public ::testing::Test {
 protected:
  // Parses `args` with --config FILE holding `json`, and applies the file.
  Result<CtlOptions> With(const std::string& json, std::vector<std::string> args = {"publish"}) {
    const std::string file = dir.filePath("publish.json").toStdString();
    // The unnamed stream is destroyed at the end of this statement, which closes the file, so its
    // text is complete before anything reads it. Opening it again truncates it, so a test can call
    // With repeatedly.
    std::ofstream(file) << json;
    args.insert(args.end(), {"--config", file});
    Result<CtlOptions> o = ParseCtlOptions(args);
    // A refusal from the parser and one from the file come back in the same form, so the callers
    // check a single Result.
    if (!o) return o;
    // ApplyPublishConfig changes the options in place, so it works on a copy of the parsed ones.
    CtlOptions options = *o;
    if (const Result<void> applied = ApplyPublishConfig(options); !applied)
      return applied.problem();
    return options;
  }
  QTemporaryDir dir;
};

// The values come as JSON numbers, booleans and text, and have to end in the same fields that the
// command line fills.
TEST_F(PublishConfigTest, TheFileGivesTheLinesTheirNamesStationsAndEveryOption) {
  const Result<CtlOptions> o = With(R"({
    "broker": "mqtts://broker.plant:8883", "ca-file": "/etc/kv27/ca.pem",
    "username": "hall-3", "password-file": "/etc/kv27/password", "name": "gw-3",
    "topic-prefix": "site/kv27", "interval": 0.5, "deadband": 0.2, "heartbeat": 60,
    "queue": "64MiB", "allow-writes": true, "insecure": false, "rate": 19200, "parity": "even",
    "timeout": "200ms", "retries": 2,
    "lines": [{"port": "/dev/ttyUSB0", "name": "hall-3a", "stations": "1,2,5-8"},
              {"port": "tcp://10.0.0.7:4001", "stations": [3, 4]}]})");
  ASSERT_TRUE(o) << o.text();
  EXPECT_EQ(o->lines, (std::vector<std::string>{"/dev/ttyUSB0", "tcp://10.0.0.7:4001"}));
  // Names and stations run parallel to lines by index. A line without a name therefore still takes
  // an empty entry, or later names would move to the wrong port.
  EXPECT_EQ(o->publish.lineNames, (std::vector<std::string>{"hall-3a", ""}));
  // Stations may be text with ranges or a JSON array: "1,2,5-8" and [3, 4] both become plain lists
  // of addresses.
  EXPECT_EQ(o->publish.lineStations, (std::vector<std::vector<int>>{{1, 2, 5, 6, 7, 8}, {3, 4}}));
  EXPECT_EQ(o->publish.broker, "mqtts://broker.plant:8883");
  EXPECT_EQ(o->publish.caFile, "/etc/kv27/ca.pem");
  EXPECT_EQ(o->publish.username, "hall-3");
  EXPECT_EQ(o->publish.passwordFile, "/etc/kv27/password");
  EXPECT_EQ(o->publish.name, "gw-3");
  EXPECT_EQ(o->publish.prefix, "site/kv27");
  // A JSON number is in seconds, so 0.5 becomes 500 ms and the heartbeat of 60 becomes 60000 ms;
  // text such as "200ms" carries its own unit.
  EXPECT_EQ(o->intervalMs, 500);
  EXPECT_DOUBLE_EQ(o->publish.deadband, 0.2);
  EXPECT_EQ(o->publish.heartbeatMs, 60000);
  EXPECT_EQ(o->publish.queueBytes, size_t(64) << 20);
  EXPECT_TRUE(o->publish.allowWrites);
  EXPECT_FALSE(o->publish.insecure);
  EXPECT_EQ(o->line.bitRate, 19200);
  EXPECT_EQ(o->line.parity, Parity::kEven);
  EXPECT_EQ(o->timeoutMs, 200);
  EXPECT_EQ(o->retries, 2);
}

// An interval of 0 on the command line must count as given, not as absent, or the file's 5 would
// replace it. Lines are not merged either: one -p sets the file's whole list aside, so COM7 does
// not appear.
TEST_F(PublishConfigTest, TheCommandLineStandsOverTheFile) {
  const Result<CtlOptions> o =
      With(R"({"broker": "mqtt://a:1883", "interval": 5,
                                        "lines": [{"port": "COM7"}]})",
           {"-p", "COM3", "publish", "--interval", "0", "--broker", "mqtt://b:1884"});
  ASSERT_TRUE(o) << o.text();
  EXPECT_EQ(o->publish.broker, "mqtt://b:1884");
  EXPECT_EQ(o->intervalMs, 0);
  EXPECT_EQ(o->lines, std::vector<std::string>{"COM3"});
}

TEST_F(PublishConfigTest, ABrokenFileIsRefusedSayingWhere) {
  struct Case {
    const char* json;
    const char* says;
  };
  // Each text is only a part of the message, enough to show which key, line or rule was at fault.
  // A missing broker is reported once the file has been applied, since the file may be what
  // supplies it.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"broker": "mqtt://a:1883",)", "not JSON at byte"},
           {R"([1, 2])", "not a JSON object"},
           {R"({"broker": "mqtt://a", "colour": "red"})", "unknown key \"colour\""},
           {R"({"broker": "mqtt://a", "password": "x"})", "\"password-file\""},
           {R"({"broker": "ftp://a"})", "\"broker\" ftp://a: takes mqtt://"},
           {R"({"broker": "mqtt://a", "insecure": "yes"})", "\"insecure\" is true or false"},
           {R"({"broker": "mqtt://a", "lines": [{"name": "x"}]})", "each line has its \"port\""},
           {R"({"broker": "mqtt://a", "lines": [{"port": "COM3", "stations": "0,300"}]})",
            "COM3: \"stations\": a station address is 1 ... 247"},
           {R"({"broker": "mqtt://a", "lines": [{"port": "COM3", "speed": 1}]})",
            "unknown key \"speed\""},
           {R"({"interval": 1})", "publish needs --broker"},
           {R"({"broker": "mqtt://a", "cert": "c.pem"})", "--cert and --key go together"}}) {
    const Result<CtlOptions> o = With(c.json);
    ASSERT_FALSE(o) << c.json;
    EXPECT_NE(o.text().find(c.says), std::string::npos) << c.json << ": " << o.text();
  }
  // The file that is not there.
  Result<CtlOptions> o =
      ParseCtlOptions({"publish", "--config", dir.filePath("none").toStdString()});
  // Parsing succeeds because it does not open the file; the missing file shows only when it is
  // applied. With cannot be used here, as it would create the file.
  ASSERT_TRUE(o);
  CtlOptions options = *o;
  const Result<void> applied = ApplyPublishConfig(options);
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.text().find("--config"), std::string::npos) << applied.text();
}

}  // namespace
