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
  for (int r = 0; r <= static_cast<int>(OutputRole::Thumbnail); ++r)
    s.outputs.push_back({.path = "a." + std::to_string(r), .role = static_cast<OutputRole>(r), .frame = r});
  for (int c = 0; c <= static_cast<int>(FailureCode::HostError); ++c)
    s.failures.push_back({.memberIndex = c, .member = "m", .code = static_cast<FailureCode>(c), .reason = "r"});
  Manifest m{.plughost = "1", .command = command, .settings = "s"};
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
      for (size_t i = 0; i < a.outputs.size(); ++i) EXPECT_EQ(b.outputs[i].role, a.outputs[i].role) << i;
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

}  // namespace
