// Seeds of the splitarchive target in its input form: a size selector, the
// length of the index's leading bytes, those bytes (the zeros that pad the
// index are left out, the target restores them), then the data file TEX0.DAT.
#include "seeds.h"
#include "tex_writer.h"

namespace seeds {

namespace {

plughost::writers::Bytes targetInput(const plughost::writers::TexFiles& files, uint8_t selector) {
  size_t lead = files.index.size();
  while (lead > 0 && files.index[lead - 1] == 0) --lead;
  plughost::writers::Bytes out;
  plughost::writers::putU8(out, selector);
  plughost::writers::putU16(out, static_cast<uint16_t>(lead));
  out.insert(out.end(), files.index.begin(), files.index.begin() + static_cast<std::ptrdiff_t>(lead));
  const auto data = files.dataFiles.find(0);
  if (data != files.dataFiles.end()) plughost::writers::putBytes(out, data->second);
  return out;
}

plughost::writers::TexMember member(const std::string& name, size_t bytes, int32_t fileNumber = 0) {
  plughost::writers::TexMember m;
  m.name = plughost::writers::texName(name);
  m.fileNumber = fileNumber;
  m.leadWord = static_cast<int32_t>(bytes * 3 + 1);
  for (size_t i = 0; i < bytes; ++i) m.data.push_back(static_cast<uint8_t>(i * 13 + name.size()));
  return m;
}

}  // namespace

void splitarchive() {
  plughost::writers::TexIndex index;
  for (int i = 0; i < 10; ++i) index.members.push_back(member("tile" + std::to_string(i) + ".dtx", 8 + 3 * i));
  write("splitarchive_index", "ten_members", targetInput(plughost::writers::writeTex(index), 0));

  // Names of every length class, an empty name, a member in a missing data file.
  plughost::writers::TexIndex mixed;
  mixed.members.push_back(member(std::string(62, 'n'), 4));
  mixed.members.push_back(member("", 2));
  mixed.members.push_back(member("elsewhere.dtx", 6, 7));
  mixed.members.push_back(member("zero.dtx", 0));
  for (int i = 0; i < 8; ++i) mixed.members.push_back(member("m" + std::to_string(i), 5));
  mixed.members[1].nameLength = -5;
  write("splitarchive_index", "mixed_names", targetInput(plughost::writers::writeTex(mixed), 0));

  // A member that runs past the end of its data file.
  plughost::writers::TexIndex past = index;
  past.members[9].dataSize = 4000;
  write("splitarchive_index", "past_the_end", targetInput(plughost::writers::writeTex(past), 0));
}

}  // namespace seeds
