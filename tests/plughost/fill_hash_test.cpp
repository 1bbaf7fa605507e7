// The hash an output file gets while it is written: that of its bytes when
// every one of them went through writeAll in order, and none otherwise, so
// that the file is read back instead of getting the hash of other bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content_hash.h"
#include "fill_hash.h"
#include "output_stage.h"

namespace {

using namespace plughost;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string textOf(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(FillHash, IsTheFilesHashOnlyWhenWriteAllWroteAllOfItInOrder) {
  const std::vector<uint8_t> a(100'000, 'a'), b{'b', 'b', 'b'};
  struct Case {
    const char* name;
    std::function<void(std::FILE* file, std::FILE* other)> fill;
    bool hashed;
  };
  std::string error;
  const std::vector<Case> cases = {
      {"writeAll alone, twice", [&](std::FILE* f, std::FILE*) { writeAll(f, a, error), writeAll(f, b, error); }, true},
      {"nothing written", [](std::FILE*, std::FILE*) {}, true},
      {"another file written meanwhile",
       [&](std::FILE* f, std::FILE* other) { writeAll(other, b, error), writeAll(f, a, error); }, true},
      {"a byte written otherwise first", [&](std::FILE* f, std::FILE*) { std::fputc('x', f), writeAll(f, a, error); },
       false},
      {"a byte written otherwise last", [&](std::FILE* f, std::FILE*) { writeAll(f, a, error), std::fputc('x', f); },
       false},
      // As many bytes as were hashed, in another order: only the order tells.
      {"its start written last, after a seek back",
       [&](std::FILE* f, std::FILE*) {
         std::fseek(f, 3, SEEK_SET), writeAll(f, a, error), std::fseek(f, 0, SEEK_SET), writeAll(f, b, error);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const File file(std::tmpfile(), std::fclose), other(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file && other);
    std::optional<HashedFill> taken;
    {
      const FillHash hash(file.get());
      c.fill(file.get(), other.get());
      taken = hash.taken();
    }
    std::fflush(file.get());
    const std::string bytes = textOf(file.get());
    const bool whole = taken && taken->bytes == bytes.size();
    EXPECT_EQ(whole, c.hashed);
    if (whole) {
      EXPECT_EQ(taken->hash, keep::contentHash({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    }
  }
  // One within another (a Fill that fills another file): each takes its own
  // file's bytes, and the outer one goes on taking when the inner one ends.
  const File outer(std::tmpfile(), std::fclose), inner(std::tmpfile(), std::fclose);
  ASSERT_TRUE(outer && inner);
  const FillHash outerHash(outer.get());
  writeAll(outer.get(), b, error);
  {
    const FillHash innerHash(inner.get());
    writeAll(inner.get(), a, error);
    EXPECT_EQ(innerHash.taken()->hash, keep::contentHash(a));
  }
  writeAll(outer.get(), b, error);
  EXPECT_EQ(outerHash.taken()->hash, keep::contentHash(std::vector<uint8_t>(6, 'b')));
}

}  // namespace
