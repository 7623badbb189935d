// Test fixture shared by scanner_test.cpp and parser_test.cpp: opens the shell's
// locale as a user's environment would name it, sets up the scanner on it, and puts
// the parse record and the settings back to their start values around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "language/parse_record.h"
#include "language/parser.h"
#include "language/scanner_state.h"
#include "language/settings.h"
#include "locale/qubglob.h"
#include "locale/ruvivo32.h"

namespace tsh {

constexpr const char* kUtf8Locale = "C.UTF-8";
// Created with: localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";
// Created with: localedef -i zh_CN -f GBK zh_CN.GBK
constexpr const char* kGbkLocale = "zh_CN.GBK";

class ScannerFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    scanner_release();
    if (opened_) {
      GCReleaseLocale(utf8_, 0);
      GCReleaseLocale(shell_, 0);
      GCTerm(0);
    }
    settings_ = ShellSettings{};
    reset_record();
    g_scanner.record = nullptr;
  }

  // Opens `name` as the shell's locale (as LC_ALL would name it) and creates the scan
  // buffer; false when the machine lacks the locale.
  bool use_locale(const char* name) {
    std::string old_all = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    setenv("LC_ALL", name, 1);
    std::int32_t status = -1;
    shell_ = adGlobGetQubLocale(&status);
    old_all.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", old_all.c_str(), 1);
    if (status != 0) return false;
    utf8_ = adGlobGetUTF8Locale(&status);
    if (status != 0) return false;
    opened_ = true;
    ratio_ = GCConversionRatio(shell_, utf8_, 0);
    scanner_set_locales(shell_, utf8_, ratio_);
    scanner_create_buffer(settings_.max_statement_size, sink_);
    scan_into_record();
    return true;
  }

  // What the statement loop does before each statement.
  void reset_record() {
    record_.begin_statement();
    record_.clear_texts();
    record_.messages.clear();
    record_.prompt_flag = false;
  }

  // Parses `text` into the record and applies the settings it asks for, as the
  // statement loop does; yyparse's result.
  int parse(std::string_view text) {
    int result = parse_statement(text, record_, settings_);
    apply_setting_changes(record_.settings, settings_);
    return result;
  }

  // Makes the record and settings the scanner's, as a parse does, for scanning tokens
  // one by one.
  void scan_into_record() {
    g_scanner.record = &record_;
    g_scanner.max_statement_size = settings_.max_statement_size;
  }

  // Printed text goes nowhere.
  class NoOutput final : public TextSink {
   public:
    void print(std::string_view, bool) override {}
  };

  ParseRecord record_;
  ShellSettings settings_;
  NoOutput sink_;
  GCLocale shell_ = 0;
  GCLocale utf8_ = 0;
  std::int32_t ratio_ = 1;
  bool opened_ = false;
};

// Skips the test when the locale is not installed.
#define USE_LOCALE_OR_SKIP(name)                                                   \
  do {                                                                             \
    if (!use_locale(name)) GTEST_SKIP() << "locale " << (name) << " is missing";   \
  } while (0)

}  // namespace tsh
