/*
 * A scratch folder lives as long as its object: the constructor creates it, write puts files in
 * it, and the destructor deletes it with its contents, so a returned path is good only until then.
 */
#include "check_files.h"

#include <atomic>
#include <fstream>
#include <random>

#include "draft.h"

namespace plughost::rebuild {

namespace fs = std::filesystem;

namespace {

std::string utf8Path(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class ScratchFolder final : public CheckFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    fs::create_directories(path_, ec);
    if (ec) refuse("cannot make the check folder " + utf8Path(path_) + ": " + ec.message());
  }
  ~ScratchFolder() override {
    std::error_code ignored;
    // An exception leaving a destructor would end the program, so a failed removal is passed over.
    fs::remove_all(path_, ignored);
  }

  fs::path write(const std::string& name, std::span<const uint8_t> bytes) override {
    const fs::path file = path_ / fs::path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a write that fails only at that point is still refused
    // below.
    out.close();
    if (ec || !out) refuse("cannot write the check file " + utf8Path(file));
    return file;
  }

 private:
  fs::path path_;
};

}  // namespace

std::unique_ptr<CheckFolder> ScratchFiles::folder() {
  // Shared by the whole process, so folder names differ even if the random numbers repeat.
  static std::atomic<uint32_t> counter{0};
  return std::make_unique<ScratchFolder>(
      root_ / ("check-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++)));
}

}  // namespace plughost::rebuild
