/*
 * Appends a byte range or text to a buffer, with no length or terminator.
 */
#include "byte_writer.h"

namespace plughost::writers {

void putBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void putText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace plughost::writers
