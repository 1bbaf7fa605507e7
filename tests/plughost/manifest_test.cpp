// The manifest read back: every role, kind, command and failure code comes
// back as it was written, and names this version does not know are told apart.
#include <gtest/gtest.h>

#include <string>

#include "manifest.h"

namespace {

using namespace plughost;

// A manifest of one source that holds every output role and failure code.
Manifest everyRoleAndCode(SourceKind kind, Command command) {
  SourceRecord s{.path = "/in/a.spr", .display = "a.spr", .kind = kind, .plugin = "p", .stem = "a", .complete = true};
  for (int r = 0; r <= static_cast<int>(OutputRole::UserEdit); ++r)
    s.outputs.push_back({.path = "a." + std::to_string(r), .role = static_cast<OutputRole>(r), .frame = r});
  s.hash = "0123456789abcdef";
  s.outputs[0].hash = "fedcba9876543210";
  s.outputs[1].edited = true;
  for (int c = 0; c <= static_cast<int>(FailureCode::HostError); ++c)
    s.failures.push_back({.memberIndex = c, .member = "m", .code = static_cast<FailureCode>(c), .reason = "r"});
  const PictureSettings pictures{.pngLevel = 6, .match = "*[;key-colour=]*", .opaque = true, .keyColour = 0xff00ff};
  Manifest m{.plughost = "1", .command = command, .settings = pictures.key(), .pictures = pictures};
  m.sources.push_back(std::move(s));
  return m;
}

std::string textOf(const Manifest& m) { return manifestJson(m, {sourceJson(m.sources.front())}); }

TEST(Manifest, ReadsBackWhatItWrote) {
  for (const SourceKind kind : {SourceKind::Pending, SourceKind::Image, SourceKind::Archive, SourceKind::NotImage,
                                SourceKind::DataFile, SourceKind::Filtered, SourceKind::Failed})
    for (const Command command : {Command::Convert, Command::Extract}) {
      const Manifest written = everyRoleAndCode(kind, command);
      Manifest read;
      std::string error;
      ASSERT_TRUE(parseManifest(textOf(written), read, error)) << error;
      ASSERT_EQ(read.sources.size(), 1u);
      const SourceRecord& a = written.sources.front();
      const SourceRecord& b = read.sources.front();
      EXPECT_EQ(b.kind, kind);
      EXPECT_EQ(read.command, command);
      ASSERT_EQ(b.outputs.size(), a.outputs.size());
      for (size_t i = 0; i < a.outputs.size(); ++i) {
        EXPECT_EQ(b.outputs[i].role, a.outputs[i].role) << i;
        EXPECT_EQ(b.outputs[i].hash, a.outputs[i].hash) << i;
        EXPECT_EQ(b.outputs[i].edited, a.outputs[i].edited) << i;
      }
      EXPECT_EQ(b.hash, a.hash);
      EXPECT_EQ(read.pictures, written.pictures);
      ASSERT_EQ(b.failures.size(), a.failures.size());
      for (size_t i = 0; i < a.failures.size(); ++i)
        EXPECT_EQ(failureCodeName(b.failures[i].code), failureCodeName(a.failures[i].code)) << i;
      EXPECT_EQ(textOf(read), textOf(written));
    }
}

// A role or a kind this version does not know makes the manifest one it cannot
// use (its files would go unowned); an unknown command redoes every source,
// and an unknown code is read as Unknown.
TEST(Manifest, NamesItDoesNotKnow) {
  const std::string text = textOf(everyRoleAndCode(SourceKind::Image, Command::Convert));
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  Manifest read;
  std::string error;
  EXPECT_FALSE(parseManifest(edited("\"role\":\"sheet\"", "\"role\":\"poster\""), read, error));
  EXPECT_NE(error.find("poster"), std::string::npos) << error;
  EXPECT_FALSE(parseManifest(edited("\"kind\":\"image\"", "\"kind\":\"picture\""), read, error));
  EXPECT_NE(error.find("picture"), std::string::npos) << error;

  ASSERT_TRUE(parseManifest(edited("\"command\":\"convert\"", "\"command\":\"paint\""), read, error)) << error;
  EXPECT_FALSE(read.command.has_value());
  ASSERT_TRUE(parseManifest(edited("\"code\":\"GaveUp\"", "\"code\":\"Tired\""), read, error)) << error;
  const auto& failures = read.sources.front().failures;
  EXPECT_EQ(failures[static_cast<size_t>(FailureCode::GaveUp)].code, FailureCode::Unknown);
}

// A manifest of the first version holds the settings only as their key:
// read from both ends, so a --match of any characters cannot pass for the
// fields after it.
TEST(Manifest, TheFirstVersionIsReadAndItsSettingsKeyToo) {
  Manifest m = everyRoleAndCode(SourceKind::Image, Command::Convert);
  std::string text = textOf(m);
  text.replace(text.find("\"version\":2"), 11, "\"version\":1");
  text.erase(text.find(",\"pictures\":"), text.find("},\"gallery\"") + 1 - text.find(",\"pictures\":"));
  Manifest read;
  std::string error;
  ASSERT_TRUE(parseManifest(text, read, error)) << error;
  EXPECT_FALSE(read.pictures);
  PictureSettings settings;
  ASSERT_TRUE(settingsFromKey(read.settings, settings));
  EXPECT_EQ(settings, *m.pictures);
  for (const char* key : {"", "png-level=1", "png-level=x;match=;opaque=0;key-colour=",
                          "png-level=1;match=;opaque=2;key-colour=", "png-level=1;match=;opaque=0;key-colour=12"})
    EXPECT_FALSE(settingsFromKey(key, settings)) << key;
  text.replace(text.find("\"version\":1"), 11, "\"version\":3");
  EXPECT_FALSE(parseManifest(text, read, error));
}

}  // namespace
