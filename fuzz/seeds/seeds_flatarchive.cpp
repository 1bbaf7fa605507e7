// Seeds of the flatarchive target: both entry layouts, names with a
// backslash, an empty member, a member that runs past the end of the file.
#include "pack_writer.h"
#include "seeds.h"

namespace seeds {

namespace {

plughost::writers::PackMember member(const std::string& name, size_t bytes) {
  plughost::writers::PackMember m;
  m.name = name;
  for (size_t i = 0; i < bytes; ++i) m.data.push_back(static_cast<uint8_t>(i * 5 + name.size()));
  return m;
}

}  // namespace

void flatarchive() {
  for (const auto& [layout, name] : {std::pair{plughost::writers::PackLayout::Entry72, "layout72.bin"},
                                     std::pair{plughost::writers::PackLayout::Entry80, "layout80.bin"}}) {
    plughost::writers::PackArchive archive;
    archive.layout = layout;
    archive.members = {member("sprites\\hero.spr", 40), member("sky.bmp", 18), member("empty", 0)};
    for (int i = 0; i < 7; ++i) archive.members.push_back(member("m" + std::to_string(i), 3));
    write("flatarchive_archive", name, plughost::writers::writePack(archive));
  }
  plughost::writers::PackArchive past;
  past.members = {member("a", 10), member("b", 10)};
  past.members[1].size = 500;
  write("flatarchive_archive", "past_the_end.bin", plughost::writers::writePack(past));
}

}  // namespace seeds
