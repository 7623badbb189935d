// The cells of a result table, made without printf: a header cell is a blank and the
// column name cut or padded to w-1 bytes, a data cell a blank and the value cut or
// padded to w-1 bytes (left- or right-aligned), a separator cell "+" and w-1 "-".
// The bytes are exactly those of the formats " %-W.Ws", " %W.Ws" and "%-w.ws".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsh {

enum class Align { Left, Right };

// Writes a cell of width `w` (w >= 1 bytes, no terminator) for `text` at `out`: a blank,
// then the first w-1 bytes of `text`, padded with blanks on the side `align` says.
// Returns w.
std::size_t put_cell(char* out, std::string_view text, std::uint32_t w, Align align);

// Appends the same cell to `line`.
void append_cell(std::string& line, std::string_view text, std::uint32_t w, Align align);

// Appends a separator cell of width `w`: "+" then w-1 "-".
void append_separator_cell(std::string& line, std::uint32_t w);

// The text of a double as "%.0f" prints it (no decimals, halves to even), written at
// `out`, which has room for kNumberTextMax bytes; returns its length.
constexpr std::size_t kNumberTextMax = 400;
std::size_t whole_number_text(double value, char* out);

// The text of a signed or unsigned integer in decimal, at `out` (room for 24 bytes).
std::size_t integer_text(std::int64_t value, char* out);
std::size_t unsigned_text(std::uint64_t value, char* out);

}  // namespace tsh
