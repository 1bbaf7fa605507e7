// Files that a plugin claims only by their suffix: an ordinary .zip (the
// sheets are .dtx.zip), a .dat that is no TEX index, a .bin that does not
// begin with the PACK magic. A plugin refusing such a file says nothing is
// wrong with it: it is not one of the files we serve, so it is listed under
// "not images". A broken file of a served format stays a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plughost {

bool sharesSuffixOnly(const std::string& fileName, std::span<const uint8_t> head);

}  // namespace plughost
