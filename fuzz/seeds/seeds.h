// The seed writer's pieces: each plugin's seeds come from its format writer.
#pragma once

#include <string>

#include "byte_writer.h"

namespace seeds {

// Writes bytes as <out>/<target>/<name>.
void write(const std::string& target, const std::string& name, const plughost::writers::Bytes& bytes);

void palimage();
void tilesheet();
void splitarchive();
void flatarchive();
void dibimage();

}  // namespace seeds
