// The scanner's process-wide state, shared by its input side (scanner_input.cpp) and
// its rule actions (scanner.cpp). Internal to the scanner. Process-wide because the
// scanner is flex's non-reentrant one: its rule actions, its input routine and its
// fatal-error macro take no user pointer, so what they need is reached from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "language/parse_record.h"
#include "language/secure_text.h"
#include "language/token_arena.h"
#include "language/tshlex.h"
#include "locale/ruvivo32.h"

namespace tsh {

// Longest character of any locale the shell runs in (UTF-8, GB18030).
constexpr std::size_t kMaxCharacterBytes = 4;

// One scanner for the process; only the statement loop's thread uses it.
struct ScannerState {
  GCLocale shell_locale = 0;  // locale of statements and of the token texts handed out
  GCLocale utf8_locale = 0;   // locale the rules match in
  std::size_t ratio = 1;      // most UTF-8 bytes that one byte of the shell's locale becomes
  YY_BUFFER_STATE buffer = nullptr;  // the one scan buffer, current while it exists
  // How far into the scan buffer converted text has been written since it was last wiped
  // (the terminator and flex's two end-of-buffer bytes included).
  std::size_t buffer_used = 0;
  // The scan buffer's text block when it has been wiped as far as it was written and
  // nothing was written into it since; null otherwise. Kept apart from `buffer`, which
  // flex frees before the text block's neighbours when the scanner is destroyed.
  const void* wiped_text = nullptr;
  // The whole statement is in the scan buffer (scan_whole_buffer), which is not refilled
  // during the parse: token texts may point into it.
  bool whole = false;

  std::string_view input;      // the statement being scanned, in the shell's locale
  std::size_t position = 0;    // first byte of `input` not yet converted
  bool invalid_ahead = false;  // the bytes at `position` cannot be converted
  std::string_view rejected;   // input from an invalid sequence on, echoed at the end
  std::vector<char> carry;     // one converted character for a scan buffer with less room
  std::size_t carry_next = 0;  // first carried byte not yet handed to flex
  std::size_t carry_end = 0;   // end of the carried bytes

  ParseRecord* record = nullptr;  // the statement being parsed: its echo text and messages
  std::uint32_t max_statement_size = kDefaultStatementSize;  // as the settings stand
  TextSink* out = nullptr;  // flushed before the scanner's internal error

  TokenArena texts;              // token texts of this statement (stable addresses)
  std::vector<char> scratch;     // conversion target for token texts
  std::string_view lookahead;    // text of the last token returned; empty at the end
  const char* echo_run_start = nullptr;  // token texts not yet in echo_text (echo_token)
  const char* echo_run_end = nullptr;
  bool report_parse_error = true;  // the error hook's once-per-statement flag
};

extern ScannerState g_scanner;

// Whether every byte of `text` is ASCII. Every locale the shell runs in (UTF-8, GB18030,
// GBK, the ISO 8859 sets) is ASCII-compatible, so such a text is the same bytes in the
// shell's locale and in UTF-8 and needs no conversion, as the keywords never do.
inline bool is_ascii(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  std::uint64_t any = 0;
  for (; end - at >= 8; at += 8) {  // eight bytes at a time: statements are mostly ASCII
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    any |= word;
  }
  for (; at < end; ++at) any |= static_cast<unsigned char>(*at);
  return (any & 0x8080808080808080ull) == 0;
}

// Makes the first `length` bytes of the scan buffer the whole input of the next scan
// (defined with the scanner's rules, where flex's buffer internals are in reach).
void scan_whole_buffer(std::size_t length);

// Appends the run of token texts not yet in the record's echo_text to it.
void flush_echo_run();

// Drops the token texts of the previous statement, wiping them first.
void forget_token_texts();

// Whether `block` is the scan buffer's text and was wiped as far as it was written, so
// that freeing it needs no further wipe; the block is then forgotten (it is being freed).
bool take_wiped_scan_text(const void* block);

}  // namespace tsh
