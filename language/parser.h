// The parser of shell statements as the rest of the shell sees it: set-up of the
// scanner at start-up, one call per statement, release at shutdown.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/output.h"
#include "language/parse_record.h"
#include "language/settings.h"
#include "locale/ruvivo32.h"

namespace tsh {

// Conversion settings: the shell's locale, the UTF-8 locale, and
// GCConversionRatio(shell, utf8, 0) (values below 1 count as 1).
void scanner_set_locales(GCLocale shell_locale, GCLocale utf8_locale, std::int32_t ratio);

// Creates the scan buffer for statements of `size` bytes and makes it current. The
// buffer starts at min(size, 64 KiB) and grows only while one token needs more. `out`
// is flushed before the scanner's internal error ends the process.
void scanner_create_buffer(std::uint32_t size, TextSink& out);

// Follows a grown max_statement_size (after the statement-size statement).
void scanner_resize_buffer(std::uint32_t size);

// Parses one substituted statement (ending with its ';') into `record` and returns
// yyparse's result (0; 2 on parser stack overflow). The caller has begun the statement
// in the record (begin_statement), wiped the four texts and cleared the message list.
// `settings` bound what the statement may ask (a column width up to the statement size).
int parse_statement(std::string_view text, ParseRecord& record, const ShellSettings& settings);

// Shutdown: frees the scan buffer and every text the scanner keeps.
void scanner_release();

}  // namespace tsh
