// JSON strings in UTF-8 from texts of the shell's locale. UTF-8 text is checked and
// escaped in one pass, with a table lookup per ASCII byte; other locales are converted
// by the localization library first, character by character only where a text holds
// bytes that are no character.
#include "server/json_text.h"

#include <array>
#include <climits>

namespace tsh {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// Longest character of the code sets the shell runs in (GB18030, EUC-TW: 4 bytes).
constexpr std::size_t kMaxCharLength = 4;

// What a byte is to the writer: kept as it is, escaped in a JSON string, the first byte
// of a UTF-8 character of 2, 3 or 4 bytes (the kind is the length), or a byte that
// starts no character.
enum ByteKind : unsigned char { kPlain = 0, kEscaped = 1, kLead2 = 2, kLead4 = 4, kInvalid = 5 };

constexpr std::array<unsigned char, 256> kByteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int byte = 0; byte < 0x20; ++byte) kinds[byte] = kEscaped;
  kinds['"'] = kEscaped;
  kinds['\\'] = kEscaped;
  kinds[0x7f] = kEscaped;
  for (int byte = 0x80; byte < 0x100; ++byte) kinds[byte] = kInvalid;  // 0x80-0xC1, 0xF5-0xFF
  for (int byte = 0xC2; byte <= 0xDF; ++byte) kinds[byte] = 2;
  for (int byte = 0xE0; byte <= 0xEF; ++byte) kinds[byte] = 3;
  for (int byte = 0xF0; byte <= 0xF4; ++byte) kinds[byte] = 4;
  return kinds;
}();

// The escape of an ASCII byte that JSON strings cannot hold as it is.
void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
  }
}

// True when the `length` bytes at `p` (`avail` of them there) are one well-formed UTF-8
// character, given that its first byte is a lead of that length: not cut short, no
// overlong form, no surrogate, nothing above U+10FFFF.
inline bool is_utf8_char(const unsigned char* p, std::size_t avail, std::size_t length) {
  if (avail < length) return false;
  if (length == 2) return (p[1] & 0xC0) == 0x80;  // the common case: no narrower bounds
  unsigned char low = 0x80;  // bounds of the second byte, narrower after four leads
  unsigned char high = 0xBF;
  switch (p[0]) {
    case 0xE0:
      low = 0xA0;
      break;
    case 0xED:
      high = 0x9F;
      break;
    case 0xF0:
      low = 0x90;
      break;
    case 0xF4:
      high = 0x8F;
      break;
    default:
      break;
  }
  if (p[1] < low || p[1] > high) return false;
  for (std::size_t k = 2; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
  }
  return true;
}

// Appends UTF-8 `text` with every byte outside a well-formed character replaced by
// U+FFFD and, when `escape`, the bytes of kEscaped escaped; plain runs are copied whole.
template <bool escape>
void append_checked(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t plain = 0;  // start of the run not yet copied
  std::size_t i = 0;
  while (i < size) {
    const unsigned char kind = kByteKinds[bytes[i]];
    if (kind == kPlain || (kind == kEscaped && !escape)) {
      ++i;
      continue;
    }
    if (kind >= kLead2 && kind <= kLead4 && is_utf8_char(bytes + i, size - i, kind)) {
      i += kind;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    if (kind == kEscaped) {
      append_escape(out, bytes[i]);
    } else {
      out += kReplacement;
    }
    plain = ++i;
  }
  out.append(text.data() + plain, size - plain);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_json_utf8(std::string& out, std::string_view text) {
  out += '"';
  append_checked<true>(out, text);
  out += '"';
}

JsonText::JsonText(GCLocale shell, GCLocale utf8)
    : shell_(shell),
      utf8_(utf8),
      // A byte that becomes at most one UTF-8 byte is ASCII: only a UTF-8 locale (the C
      // locale is taken as one) has a ratio of 1 and needs no conversion.
      convert_(GCConversionRatio(shell, utf8, 0) != 1),
      ratio_(GCConversionRatio(shell, utf8, 0)) {}

void JsonText::append_utf8(std::string& out, std::string_view text) const {
  if (!convert_ || is_ascii(text)) {
    append_checked<false>(out, text);
    return;
  }
  // Each piece is converted into the room its ratio needs at the end of `out`; false
  // when the piece is no whole text of the shell's locale.
  auto convert = [&](std::string_view piece) {
    const std::size_t at = out.size();
    const std::size_t room = piece.size() * static_cast<std::size_t>(ratio_) + 1;
    if (room > INT32_MAX) return false;
    out.resize(at + room);
    const std::int32_t written =
        GCConvertString(utf8_, out.data() + at, static_cast<std::int32_t>(room), shell_,
                        piece.data(), static_cast<std::int32_t>(piece.size()), GC_CONVERT_FLAGS);
    out.resize(written > 0 ? at + static_cast<std::size_t>(written) - 1 : at);
    return written > 0;
  };
  if (convert(text)) return;  // the usual case: the whole text at once
  // Some bytes are no character: take the text one character at a time, the shortest
  // piece that converts. An ASCII byte where a character starts is that character in
  // every code set the shell runs in.
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    std::size_t length = 1;
    while (length <= kMaxCharLength && i + length <= text.size() &&
           !convert(text.substr(i, length))) {
      ++length;
    }
    if (length > kMaxCharLength || i + length > text.size()) {
      out += kReplacement;
      length = 1;
    }
    i += length;
  }
}

void JsonText::append_string(std::string& out, std::string_view text) const {
  if (!convert_ || is_ascii(text)) {
    append_json_utf8(out, text);
    return;
  }
  scratch_.clear();
  append_utf8(scratch_, text);
  append_json_utf8(out, scratch_);
}

}  // namespace tsh
