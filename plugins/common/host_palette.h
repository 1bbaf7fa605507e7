// The host's palette block: 256 entries of 4 bytes, a first byte that each
// plugin sets its own way, then red, green, blue.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes entries host entries at out: lead, then the red, green and blue that
// colourOf(k, rgb) puts in rgb[0..2] for entry k.
template <class ColourOf>
void writeHostPalette(uint8_t* out, size_t entries, uint8_t lead, ColourOf colourOf) {
  for (size_t k = 0; k < entries; ++k) {
    out[4 * k] = lead;
    colourOf(k, out + 4 * k + 1);
  }
}

// The order of the colour bytes in a stored 4-byte entry (the fourth byte is
// not read).
enum class StoredOrder { RedGreenBlue, BlueGreenRed };

// Host entries from entries stored entries of 4 bytes each.
inline void hostPaletteFromEntries(uint8_t* out, const uint8_t* stored, size_t entries, uint8_t lead,
                                   StoredOrder order) {
  const bool swap = order == StoredOrder::BlueGreenRed;
  writeHostPalette(out, entries, lead, [&](size_t k, uint8_t* rgb) {
    const uint8_t* e = stored + 4 * k;
    rgb[0] = e[swap ? 2 : 0];
    rgb[1] = e[1];
    rgb[2] = e[swap ? 0 : 2];
  });
}
