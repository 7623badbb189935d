// The history of statements typed at the editing prompt: the lines of each statement are
// gathered into one entry, which is kept for recall and for the history file unless it
// holds a login, a password or a text the user asked never to keep.
#pragma once

#include <string_view>

#include "driver/history_store.h"
#include "driver/line_editor.h"
#include "language/parse_record.h"
#include "language/secure_text.h"

namespace tsh {

// What the statement loop tells the history of the statements read from the edited input.
class StatementNotes {
 public:
  virtual ~StatementNotes() = default;
  // A statement of `kind` was read: `raw` as typed, `substituted` after substitution
  // (empty when substitution failed). `line_done`: nothing but blanks is left of the
  // typed line, so the entry is complete.
  virtual void statement_read(Kind kind, std::string_view raw, std::string_view substituted,
                              bool line_done) = 0;
  // Ctrl-C dropped what was typed since the last complete entry.
  virtual void line_discarded() = 0;
};

// Notes that go nowhere: the shell without line editing.
StatementNotes& no_statement_notes();

// The history itself, over the history file's store and the editor's recall.
class StatementHistory final : public TypedLines, public StatementNotes {
 public:
  // Loads the store's file and offers its entries for recall.
  StatementHistory(HistoryStore& store, LineEditor& editor);
  ~StatementHistory() override;
  StatementHistory(const StatementHistory&) = delete;
  StatementHistory& operator=(const StatementHistory&) = delete;

  void line_typed(std::string_view line) override;
  void statement_read(Kind kind, std::string_view raw, std::string_view substituted,
                      bool line_done) override;
  void line_discarded() override;
  // Writes the history file (the end of the shell).
  void save() { store_.save(); }

 private:
  void keep_pending();
  void drop_pending();

  HistoryStore& store_;
  LineEditor& editor_;
  SecureText pending_;   // the lines of the entry being gathered, joined by line breaks
  bool refused_ = false;  // the entry holds a statement that must never be kept
};

}  // namespace tsh
