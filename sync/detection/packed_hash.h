#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A content hash as detection keeps it: lowercase hexadecimal (what the service and the hash cache
// write) packed two digits to a byte behind a marker, any other text kept whole behind another, so
// that every text packs to exactly one form and two packed hashes are equal exactly when their
// texts are.
std::string packedHash(std::string_view text);
std::string unpackedHash(std::string_view packed);

// packedHash(text), made where it is needed once: in a buffer of its own for hashes of up to 128
// digits (no allocation), else in a text. Views into itself, so it is neither copied nor moved.
class PackedHashText {
 public:
  explicit PackedHashText(std::string_view text);
  PackedHashText(const PackedHashText&) = delete;
  PackedHashText& operator=(const PackedHashText&) = delete;

  std::string_view view() const { return view_; }

 private:
  std::array<char, 65> short_;
  std::string long_;
  std::string_view view_;
};

// A hash as the change tests read it: its text, or its packed form.
class HashView {
 public:
  static HashView text(std::string_view text) { return HashView(text, false); }
  static HashView packed(std::string_view packed) { return HashView(packed, true); }

  friend bool operator==(const HashView& a, const HashView& b);
  // Against a hash's text (the one the hash cache gives).
  friend bool operator==(const HashView& a, std::string_view text) { return a == HashView::text(text); }

 private:
  HashView(std::string_view bytes, bool packed) : bytes_(bytes), packed_(packed) {}

  std::string_view bytes_;
  bool packed_;
};

}  // namespace tessary
