// Unpacking a packed sheet's zlib stream in steps, into a buffer that grows
// with what the stream delivers rather than with what the sheet declares.
#pragma once

#include <cstdint>
#include <optional>

#include "owners.h"

// The sheet a stream of length bytes unpacks to, when it ends within the
// declared length: the same verdict and the same bytes as one call of zlib's
// uncompress into a buffer of the declared length, except that the pixel
// area of a kind-0 sheet arrives as one plain image, its tiles placed as they
// unpack. Nothing when the stream would unpack to more than declared, is cut
// short, corrupt or asks for a preset dictionary, and when a kind-0 stream
// ends inside the pixel area its sheet declares (a sheet that Open refuses
// in any case). Allocation failure throws std::bad_alloc.
std::optional<HeapBytes> unpackSheet(const uint8_t* stream, uint32_t length, int32_t declared);
