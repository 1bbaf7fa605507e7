// Checked little-endian reads over bytes whose size is known. Every read names
// its offset and either yields the value or reports that the bytes are not
// there; nothing reads as zero past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// Little-endian loads from a place already checked to hold the bytes.
inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Whether [offset, offset + length) lies inside the bytes; cannot wrap.
  bool has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  // The address of length bytes at offset, or null when they are not all there.
  const uint8_t* at(uint64_t offset, uint64_t length) const { return has(offset, length) ? data_ + offset : nullptr; }

  std::optional<ByteView> sub(uint64_t offset, uint64_t length) const {
    if (!has(offset, length)) return std::nullopt;
    return ByteView(data_ + offset, static_cast<size_t>(length));
  }

  std::optional<uint8_t> u8(uint64_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<uint16_t> u16(uint64_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return loadU16(data_ + offset);
  }
  std::optional<int16_t> i16(uint64_t offset) const { return asSigned<int16_t>(u16(offset)); }
  std::optional<uint32_t> u32(uint64_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return loadU32(data_ + offset);
  }
  std::optional<int32_t> i32(uint64_t offset) const { return asSigned<int32_t>(u32(offset)); }

 private:
  template <class Signed, class Unsigned>
  static std::optional<Signed> asSigned(std::optional<Unsigned> v) {
    if (!v) return std::nullopt;
    return static_cast<Signed>(*v);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
