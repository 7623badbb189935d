// The printers on the fake client library: whole transcripts of tables and messages,
// the cell formatter, the message filter and the legacy value types.
#include "server/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "locale/qubglob.h"
#include "server/fake_client_library.h"

namespace tsh {
namespace {

using fake::FakeClientLibrary;
using fake::FakeMessage;
using fake::FakeResult;
using fake::FakeValue;
using fake::FakeWhen;
using fake::RecordingSink;

// One statement printed through the current or the legacy printer.
class PrinterTest : public ::testing::Test {
 protected:
  // Runs one statement through the current printer: a session on the fake, the exec, then the
  // printer context. When the statement ran (status below 2) and returned columns, its pending
  // messages of level 1 and above are first collected into `held`, so they print after the table
  // whatever the message level. The console text is returned, including anything earlier calls in
  // the same test left in the sink.
  std::string run_current(const FakeResult& result, PrintSettings settings = {}) {
    library.result = result;
    TavLSessionState record{};
    std::uint16_t id = 0;
    library.session_message = {};
    library.TavLSessionCreate("h", "u", "p", &record, &id);
    int status = library.TavLExec(id, "statement", 0);
    PrintContext context{library, sink, held, settings};
    if (status < 2 && record.column_count != 0) {
      print_current_messages(context, id, record, 1, true);
    }
    print_current_results(context, id, record, false);
    return sink.console;
  }
  // The legacy counterpart. It uses session 9 with no session creation before it, and the legacy
  // printer collects no messages beforehand.
  std::string run_legacy(const FakeResult& result, PrintSettings settings = {}) {
    library.result = result;
    library.TavlExec(9, "statement");
    PrintContext context{library, sink, held, settings};
    print_legacy_results(context, 9, false);
    return sink.console;
  }

  FakeClientLibrary library;
  RecordingSink sink;
  StringList held;
};

// Three columns, one of each current type, and two rows. The second row's age is a null value,
// which prints as an empty cell.
FakeResult users_table() {
  FakeResult r;
  r.columns = {{"user", TAVL_TYPE_TEXT}, {"active", TAVL_TYPE_BOOL}, {"age", TAVL_TYPE_DOUBLE}};
  r.rows = {{std::string("admin"), true, 3.7}, {std::string("guest"), false, FakeValue{}}};
  return r;
}

// At the default width of 20, every header cell is a space, the name and padding to 20 characters,
// and every separator cell is '+' and 19 dashes. The boolean cells are right-aligned, 3.7 prints
// rounded to 4, and the table ends with an empty line.
TEST_F(PrinterTest, TableWithHeaderSeparatorAndCells) {
  std::string w19 = std::string(19, '-');
  EXPECT_EQ(run_current(users_table()),
            "\n"
            " user                active              age                \n"
            "+" +
                w19 + "+" + w19 + "+" + w19 +
                "\n"
                " admin                              TRUE                   4\n"
                " guest                             FALSE                    \n"
                "\n");
}

// Type 9 is none of the three types the cell formatter knows, so its cells come out blank at the
// full width of 8. The text column after it still starts at its own place, keeping a leading space
// and its first 7 characters ("right p").
TEST_F(PrinterTest, ColumnOfAnUnknownTypeKeepsItsPlace) {
  FakeResult r;
  r.columns = {{"a", TAVL_TYPE_BOOL}, {"x", 9}, {"b", TAVL_TYPE_TEXT}};
  r.rows = {{true, 1.0, std::string("right place")}};
  EXPECT_EQ(run_current(r, PrintSettings{0, 8}),
            "\n a       x       b      \n+-------+-------+-------\n"
            "    TRUE         right p\n\n");
}

// Header names follow the same cut as text cells: a space and the first w - 1 characters, so at w
// = 8 the 25-character name becomes " a 25-ch". A result with no rows prints just the header, the
// separator and the empty line.
TEST_F(PrinterTest, NamesAreCutToTheColumnWidth) {
  FakeResult r;
  r.columns = {{"a 25-character long name!", TAVL_TYPE_TEXT}, {std::string(64, 'n'), 3}};
  std::string out = run_current(r, PrintSettings{0, 8});
  EXPECT_EQ(out, "\n a 25-ch nnnnnnn\n+-------+-------\n\n");
}

// The 25 rows come in batches of ten. The leading empty line, header, separator, 25 rows and
// closing empty line make 25 + 4 lines. With the batch row count forced to 1000, each of the three
// fetches prints only its ten slots, giving 3 × 10 row lines.
TEST_F(PrinterTest, ManyBatchesAndAWrongBatchCountNeverReadPastTheSlots) {
  FakeResult r;
  r.columns = {{"n", TAVL_TYPE_DOUBLE}};
  for (int i = 0; i < 25; ++i) r.rows.push_back({static_cast<double>(i)});
  std::string out = run_current(r);
  EXPECT_NE(out.find(std::string(18, ' ') + "24\n"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 25 + 4);

  PrinterTest::SetUp();
  r.batch_row_count_override = 1000;  // a library that says more than it can hold
  sink.console.clear();
  out = run_current(r);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 * 10 + 4);
}

// In a data format the values of a batch are kept apart from the slots; a library that
// says more rows than it filled must give null cells there, never the values of the
// batch before.
TEST_F(PrinterTest, DataFormatRowsTheLibraryLeftUnfilledAreNull) {
  // In CSV each line ends in \r\n and the header line is the bare name. With twelve rows and a
  // claimed ten per batch, the first batch prints rows 0 to 9. The second prints 10 and 11, then
  // eight empty lines for the slots the fake left unfilled, 20 data lines in all.
  FakeResult r;
  r.columns = {{"n", TAVL_TYPE_DOUBLE}};
  for (int i = 0; i < 12; ++i) r.rows.push_back({static_cast<double>(i)});
  r.batch_row_count_override = 10;  // the second batch fills two slots of ten
  PrintSettings settings;
  settings.format = TableFormat::Csv;
  std::string expected = "\nn\r\n";
  for (int i = 0; i < 12; ++i) expected += std::to_string(i) + "\r\n";
  for (int i = 12; i < 20; ++i) expected += "\r\n";
  EXPECT_EQ(run_current(r, settings), expected + "\n");
}

// Messages raised at each point of a statement with columns, under each message level.
TEST_F(PrinterTest, MessagesDuringFetchAreHeldAndTheRestFiltered) {
  // The describe and batch warnings arrive while the table prints and are held. The exec and
  // define infos are at level 0, below the collecting level of 1, so no case shows them. Only the
  // end messages go through the message level.
  FakeResult r = users_table();
  r.messages = {
      {FakeWhen::Exec, {0, 11, "exec info"}},     {FakeWhen::Describe, {1, 12, "describe warning"}},
      {FakeWhen::Define, {0, 13, "define info"}}, {FakeWhen::Batch1, {1, 14, "batch warning"}},
      {FakeWhen::End, {1, 15, "end warning"}},    {FakeWhen::End, {5, 16, "end session"}},
      {FakeWhen::End, {0, 1241045, "rows done"}}};
  struct Case {
    std::int16_t level;
    std::string tail;  // everything after the table's closing empty line
  };
  // Level 0 shows every end message. Level 2 keeps the SESSION line (level 5) and drops warning 15
  // and the level-0 rows-done line. Level 6 drops all three, and with no end message printed the
  // tail has no closing empty line. The held warnings print in every case.
  const Case cases[] = {
      {0,
       " WARNING -      12 - describe warning.\n"
       " WARNING -      14 - batch warning.\n"
       " WARNING -      15 - end warning.\n"
       " SESSION -      16 - end session.\n"
       " OK/INFO - 1241045 - rows done.\n\n"},
      {2,
       " WARNING -      12 - describe warning.\n"
       " WARNING -      14 - batch warning.\n"
       " SESSION -      16 - end session.\n\n"},
      {6,
       " WARNING -      12 - describe warning.\n"
       " WARNING -      14 - batch warning.\n"},
  };
  // The fixture's sink and held list persist across the loop, so each case empties both first.
  for (const Case& c : cases) {
    sink.console.clear();
    held.clear();
    std::string out = run_current(r, PrintSettings{c.level, 20});
    // The guest row ends in the empty cell of its null age, and the table's closing empty line
    // follows it.
    std::string table_end = "FALSE                    \n\n";
    ASSERT_NE(out.find(table_end), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find(table_end) + table_end.size()), c.tail) << c.level;
  }
}

// Ctrl-C while a table prints: a request that turns true on its n-th question.
int g_questions_until_cut = 0;
// The global counts down once per question. Starting from 2, the second question is the only one
// that answers true, since later ones go below zero.
bool cut_on_nth_question() { return --g_questions_until_cut == 0; }

TEST_F(PrinterTest, CutTableStopsItsRowsButNotItsMessages) {
  FakeResult r;
  r.columns = {{"n", TAVL_TYPE_DOUBLE}};
  for (int i = 0; i < 25; ++i) r.rows.push_back({static_cast<double>(i)});
  r.messages = {{FakeWhen::Batch2, {1, 14, "batch warning"}},
                {FakeWhen::End, {0, 1241045, "rows done"}}};
  library.result = r;
  TavLSessionState record{};
  std::uint16_t id = 0;
  library.TavLSessionCreate("h", "u", "p", &record, &id);
  library.TavLExec(id, "statement", 0);
  g_questions_until_cut = 2;  // after the first batch of ten rows
  PrintContext context{library, sink, held, PrintSettings{}, cut_on_nth_question};
  print_current_messages(context, id, record, 1, true);
  print_current_results(context, id, record, false);
  std::string out = sink.console;
  // Row 9 is the last row printed; the cut line and the table's closing empty line follow it
  // directly, and row 10 never prints.
  EXPECT_NE(out.find(std::string(19, ' ') + "9\n" + kOutputCut + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("  10\n"), std::string::npos);
  // Every batch was still fetched, so the messages of the later batches and of the end
  // arrive as they would have.
  EXPECT_NE(out.find(" WARNING -      14 - batch warning.\n OK/INFO - 1241045 - rows done.\n"),
            std::string::npos)
      << out;
  // The cut does not stop fetching: 25 rows take three fetches that bring rows (10, 10, 5) and a
  // fourth that ends the result.
  EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "TavLOutputFetch"), 4);
}

// The legacy printer asks once per row. The third question returns true, so rows 0 and 1 print,
// the cut line follows row 1, and row 2 never prints.
TEST_F(PrinterTest, CutLegacyTableStopsAfterTheRowsPrinted) {
  FakeResult r;
  r.columns = {{"n", 5}};  // legacy double
  for (int i = 0; i < 5; ++i) r.rows.push_back({static_cast<double>(i)});
  library.result = r;
  library.TavlExec(9, "statement");
  g_questions_until_cut = 3;  // after two rows
  PrintContext context{library, sink, held, PrintSettings{}, cut_on_nth_question};
  print_legacy_results(context, 9, false);
  std::string out = sink.console;
  EXPECT_NE(out.find("1\n" + std::string(kOutputCut) + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("                   2\n"), std::string::npos) << out;
}

// Status 1 with no columns: no table prints, and the level-0 rows-done message is left out even at
// message level 0. The level-2 message prints as ERROR, with its number right-aligned in seven
// characters.
TEST_F(PrinterTest, StatementWithoutColumnsHidesTheRowsDoneMessage) {
  FakeResult r;
  r.status = 1;
  r.messages = {{FakeWhen::Exec, {0, 1241045, "rows done"}}, {FakeWhen::Exec, {2, 7, "oops"}}};
  EXPECT_EQ(run_current(r), "\n   ERROR -       7 - oops.\n\n");
}

// Level 7 lies outside the level names and prints as LEVEL; level 4 prints as DEBUG. A record
// whose level is TAVL_STATUS_INVALID_SESSION makes print_current_messages return that status and
// print the lost-session error between two empty lines.
TEST_F(PrinterTest, LevelsOutsideTheNameTableAndAnInvalidSession) {
  FakeResult r;
  r.messages = {{FakeWhen::Exec, {7, 1, "seven"}}, {FakeWhen::Exec, {4, 2, "debug"}}};
  EXPECT_EQ(run_current(r), "\n   LEVEL -       1 - seven.\n   DEBUG -       2 - debug.\n\n");

  TavLSessionState record{};
  record.level = TAVL_STATUS_INVALID_SESSION;
  PrintContext context{library, sink, held, PrintSettings{}};
  sink.console.clear();
  EXPECT_EQ(print_current_messages(context, 1, record, 0, false), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(sink.console, "\n      qubtsh error: Invalid TavL Session ID\n\n");
}

// The record's text field is filled to its end with no terminator. The printer prints exactly the
// field's 256 bytes and then the closing full stop.
TEST_F(PrinterTest, MessageTextWithoutTerminatorIsCutAtItsField) {
  TavLSessionState record{};
  std::uint16_t id = 0;
  library.TavLSessionCreate("h", "u", "p", &record, &id);
  record.level = 0;
  record.number = 5;
  std::memset(record.text, 'x', sizeof record.text);  // no NUL anywhere in the field
  PrintContext context{library, sink, held, PrintSettings{}};
  print_current_messages(context, id, record, 0, false);
  EXPECT_EQ(sink.console, " OK/INFO -       5 - " + std::string(256, 'x') + ".\n\n");
}

// A result the library stops delivering ends where it stopped, with one error line: a
// failed description, column definition, fetch or record, or a session the server lost
// (told once, whatever else then answers 110; a legacy record loop that never ends would
// print the last row again and again).
TEST_F(PrinterTest, ResultsTheLibraryStopsDeliveringEndWithAnErrorLine) {
  // Row lines at width 8: each number is right-aligned in eight characters, as for the double
  // column below.
  auto row_lines = [](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      std::string n = std::to_string(i);
      lines += std::string(8 - n.size(), ' ') + n + "\n";
    }
    return lines;
  };
  const std::string head = " n      \n+-------\n";
  const std::string lost = "      qubtsh error: Invalid TavL Session ID\n\n";
  // The error line for a library call that stopped the result, naming the function and the status
  // it returned, followed by an empty line.
  auto incomplete = [](const char* function, int status) {
    return "      qubtsh error: Result incomplete: " + std::string(function) + " returned " +
           std::to_string(status) + "\n\n";
  };
  // `failure` names the fake function to fail, which of its calls fails, and the status it
  // returns. In the cases with `pending`, two level-2 messages wait, and only the first prints
  // before the lost-session line.
  struct Case {
    bool legacy;
    fake::FakeFailure failure;
    bool pending;  // two level-2 messages pending after the statement
    std::string expected;
  };
  // Trace of the third case: the second TavLOutputFetch fails, so the first batch's ten rows
  // print, then the table's empty line, then the error. The describe and size cases fail before
  // any header is printed.
  const Case cases[] = {
      {false, {"TavLOutputDescribe", 1, 2}, false, "\n" + incomplete("TavLOutputDescribe", 2)},
      {false, {"TavLColumnDefine", 1, 2}, false,
       "\n" + head + "\n" + incomplete("TavLColumnDefine", 2)},
      {false, {"TavLOutputFetch", 2, 2}, false,
       "\n" + head + row_lines(10) + "\n" + incomplete("TavLOutputFetch", 2)},
      {false, {"TavLOutputFetch", 1, 110, true}, false, "\n" + head + "\n" + lost},
      {false, {"TavLMessageFetch", 1, 110, true}, true,
       "\n   ERROR -       1 - first.\n" + lost},
      {true, {"TavlOutputSize", 1, 2}, false, "\n" + incomplete("TavlOutputSize", 2)},
      {true, {"TavlOutputDescribe", 1, 2}, false, "\n" + incomplete("TavlOutputDescribe", 2)},
      {true, {"TavlOutputNextRecord", 2, 110, true}, true,
       "\n" + head + row_lines(1) + "\n" + lost},
      {true, {"TavlOutputNextRecord", 3, 9}, false,
       "\n" + head + row_lines(2) + "\n" + incomplete("TavlOutputNextRecord", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.function + " call " + std::to_string(c.failure.call));
    // A fresh fake per case, so its recorded calls and its failure start anew.
    library = FakeClientLibrary{};
    sink.console.clear();
    held.clear();
    library.failure = c.failure;
    FakeResult r;
    r.columns = {{"n", c.legacy ? 5 : TAVL_TYPE_DOUBLE}};
    for (int i = 0; i < 12; ++i) r.rows.push_back({static_cast<double>(i)});
    if (c.pending) {
      r.messages = {{FakeWhen::Exec, {2, 1, "first"}}, {FakeWhen::Exec, {2, 2, "second"}}};
    }
    PrintSettings settings{0, 8};
    EXPECT_EQ(c.legacy ? run_legacy(r, settings) : run_current(r, settings), c.expected);
  }
}

// format_cell as the library calls it: the slot is zeroed, the cell never overruns it.
TEST(FormatCell, CellsByTypeAndWidth) {
  FakeClientLibrary library;
  RecordingSink sink;
  StringList held;
  struct Case {
    std::int32_t type;
    FakeValue value;
    std::uint32_t w;
    int result;
    std::string cell;
  };
  // At width w, booleans and doubles are right-aligned and text is left-aligned after one space,
  // and every cell is exactly w characters. -0.4 rounds to "-0", and 1e308 is cut like text, to a
  // space and 19 digits at w = 20. A null value of either type gives w spaces, while type 4
  // returns 2 and leaves the zeroed slot empty.
  const Case cases[] = {
      {1, true, 20, 0, std::string(16, ' ') + "TRUE"},
      {1, false, 8, 0, "   FALSE"},
      {2, 3.7, 20, 0, std::string(19, ' ') + "4"},
      {2, -0.4, 8, 0, "      -0"},
      {2, 1e308, 20, 0, " 1000000000000000010"},
      {2, std::nan(""), 8, 0, "     nan"},
      {3, std::string("admin"), 8, 0, " admin  "},
      {3, std::string(500, 'y'), 20, 0, " " + std::string(19, 'y')},
      {3, FakeValue{}, 8, 0, "        "},
      {2, FakeValue{}, 8, 0, "        "},
      {4, 1.0, 20, 2, ""},
  };
  // Each case gets its own context and scope, so the width format_cell reads is that case's w.
  for (const Case& c : cases) {
    PrintContext context{library, sink, held, PrintSettings{0, c.w}};
    FormatCellScope scope(context);
    // The slot is filled with '#', so any byte written past `size` would show.
    char slot[200];
    std::memset(slot, '#', sizeof slot);
    // size is at least 129. For w = 20 the cell ends after 20 characters, and bytes 20 to 128 stay
    // zero from the zeroing.
    std::uint32_t size = std::max<std::uint32_t>(c.w, 128) + 1;
    // A boolean is passed as a one-byte value, as type 1 expects, not as a C++ bool.
    unsigned char flag = 0;
    const void* address = nullptr;
    if (const bool* b = std::get_if<bool>(&c.value)) {
      flag = *b;
      address = &flag;
    } else if (const double* d = std::get_if<double>(&c.value)) {
      address = d;
    } else if (const std::string* s = std::get_if<std::string>(&c.value)) {
      address = s->c_str();
    }
    EXPECT_EQ(format_cell(address, slot, size, &c.type), c.result);
    EXPECT_EQ(std::string(slot), c.cell);
    EXPECT_EQ(slot[size - 1], '\0');
    EXPECT_EQ(slot[size], '#');  // nothing written past the slot
  }
}

TEST(FormatCell, SlotSmallerThanTheWidthAndNoStatement) {
  FakeClientLibrary library;
  RecordingSink sink;
  StringList held;
  std::int32_t text = 3;
  char slot[6];
  // With no FormatCellScope the call returns 2. Under one, a width of 20 in a 6-byte slot gives a
  // space and four letters, because the cell stops at size - 1 to leave room for the terminator.
  EXPECT_EQ(format_cell("abc", slot, sizeof slot, &text), 2);  // no statement is printing
  PrintContext context{library, sink, held, PrintSettings{0, 20}};
  FormatCellScope scope(context);
  EXPECT_EQ(format_cell("abcdefgh", slot, sizeof slot, &text), 0);
  EXPECT_EQ(std::string(slot), " abcd");
}

// At width 11, the integer, unsigned and double types print right-aligned with no decimals added
// (2.5 stays 2.5). Text type 6 is left-aligned, the text of type 9 is right-aligned, and the
// all-null row is 77 spaces. At message level 2, the number-0 message prints as bare text although
// its level 0 is below 2, while the level-1 warning is filtered out.
TEST_F(PrinterTest, LegacyValueTypes) {
  FakeResult r;
  r.columns = {{"i32", 0}, {"u32", 2}, {"i16", 3},  {"u16", 4},
               {"dbl", 5}, {"txt", 6}, {"other", 9}};
  r.rows = {
      {-5.0, 4294967295.0, -1.0, 65535.0, 2.5, std::string("left"), std::string("right")},
      {FakeValue{}, FakeValue{}, FakeValue{}, FakeValue{}, FakeValue{}, FakeValue{}, FakeValue{}}};
  r.messages = {{FakeWhen::End, {0, 0, "bare text"}}, {FakeWhen::End, {1, 42, "warned"}}};
  std::string out = run_legacy(r, PrintSettings{2, 11});
  EXPECT_EQ(out,
            "\n"
            " i32        u32        i16        u16        dbl        txt        other     \n"
            "+----------+----------+----------+----------+----------+----------+----------\n"
            "         -5 4294967295         -1      65535        2.5 left            right\n"
            "                                                                             \n"
            "\n"
            "bare text\n"
            "\n");
}

// Types 6 and 8 print null cells as blanks both when the value pointer is null and when it points
// to a null text pointer. The second run uses the same fixture, so the sink is emptied between the
// two.
TEST_F(PrinterTest, LegacyNullValueAndNullTextAreEmptyCells) {
  FakeResult r;
  r.columns = {{"t", 6}, {"u", 8}};
  r.rows = {{FakeValue{}, FakeValue{}}};
  const std::string expected = "\n t       u      \n+-------+-------\n                \n\n";
  EXPECT_EQ(run_legacy(r, PrintSettings{0, 8}), expected);  // null value pointers
  sink.console.clear();
  r.null_texts_as_pointers = true;  // value pointers to null text pointers
  EXPECT_EQ(run_legacy(r, PrintSettings{0, 8}), expected);
}

// A table in a data format with the shell in ISO-8859-1: JSON names and texts are
// converted to UTF-8, CSV stays in the shell's character set.
TEST_F(PrinterTest, JsonIsUtf8InAnIso88591Shell) {
  // LC_ALL is set only while the shell locale is taken. It is then put back as it was, or unset if
  // it was unset or empty.
  std::string old_all = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  std::int32_t status = -1;
  GCLocale shell = adGlobGetQubLocale(&status);
  old_all.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", old_all.c_str(), 1);
  // The test needs the en_US.ISO-8859-1 locale on the machine and stops here without it.
  ASSERT_EQ(status, 0) << "locale en_US.ISO-8859-1 is missing (scripts/setup.sh makes it)";
  GCLocale utf8 = adGlobGetUTF8Locale(&status);
  ASSERT_EQ(status, 0);

  FakeResult current;
  current.columns = {{"caf\xE9", TAVL_TYPE_TEXT}, {"Caf\xE9", TAVL_TYPE_TEXT}};
  current.rows = {{std::string("\xE9t\xE9 \"\xAB\xBB\""), std::string("na\xEFve")}};
  FakeResult legacy;
  legacy.columns = {{"caf\xE9", 6}, {"Caf\xE9", 6}};
  legacy.rows = current.rows;
  struct Case {
    TableFormat format;
    bool legacy;
    const char* expected;  // after the leading empty line
  };
  // In JSON each row prints as one object keyed by column name; names and texts are converted from
  // the shell's set to UTF-8, and quotes are escaped with a backslash. CSV keeps the shell's
  // bytes, quotes a field that holds a quote, and doubles that quote. Both printers are expected
  // to give the same text.
  const Case cases[] = {
      {TableFormat::Json, false,
       "{\"caf\xC3\xA9\":\"\xC3\xA9t\xC3\xA9 \\\"\xC2\xAB\xC2\xBB\\\"\","
       "\"Caf\xC3\xA9\":\"na\xC3\xAFve\"}\n"},
      {TableFormat::Json, true,
       "{\"caf\xC3\xA9\":\"\xC3\xA9t\xC3\xA9 \\\"\xC2\xAB\xC2\xBB\\\"\","
       "\"Caf\xC3\xA9\":\"na\xC3\xAFve\"}\n"},
      {TableFormat::Csv, false, "caf\xE9,Caf\xE9\r\n\"\xE9t\xE9 \"\"\xAB\xBB\"\"\",na\xEFve\r\n"},
      {TableFormat::Csv, true, "caf\xE9,Caf\xE9\r\n\"\xE9t\xE9 \"\"\xAB\xBB\"\"\",na\xEFve\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(c.format)
                                      << (c.legacy ? " legacy" : " current"));
    sink.console.clear();
    PrintSettings settings;
    settings.format = c.format;
    if (c.legacy) {
      library.result = legacy;
      library.TavlExec(9, "statement");
      // The JsonText built from the shell's locale and the UTF-8 one replaces the default, which
      // takes the locale to be UTF-8.
      PrintContext context{library, sink, held, settings, nullptr, JsonText(shell, utf8)};
      print_legacy_results(context, 9, false);
    } else {
      library.result = current;
      TavLSessionState record{};
      std::uint16_t id = 0;
      library.TavLSessionCreate("h", "u", "p", &record, &id);
      library.TavLExec(id, "statement", 0);
      PrintContext context{library, sink, held, settings, nullptr, JsonText(shell, utf8)};
      print_current_results(context, id, record, false);
    }
    EXPECT_EQ(sink.console, "\n" + std::string(c.expected) + "\n");
  }
  GCTerm(0);
  // LC_CTYPE is set back to C so that later tests run with the default character set.
  std::setlocale(LC_CTYPE, "C");
}

TEST_F(PrinterTest, BrokenLegacyMessageStackIsFatal) {
  FakeResult r;
  r.broken_message_stack = true;
  r.messages = {{FakeWhen::End, {0, 3, "one"}}};
  // EXPECT_EXIT runs the printer in a child process and expects it to exit with status 1 on the
  // broken stack, whatever it writes.
  EXPECT_EXIT(run_legacy(r), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tsh
