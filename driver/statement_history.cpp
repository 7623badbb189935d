// Gathering typed lines into history entries, and the rule that keeps secrets out.
#include "driver/statement_history.h"

namespace tsh {
namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

class NoStatementNotes final : public StatementNotes {
 public:
  void statement_read(Kind, std::string_view, std::string_view, bool) override {}
  void line_discarded() override {}
};

}  // namespace

StatementNotes& no_statement_notes() {
  static NoStatementNotes notes;
  return notes;
}

StatementHistory::StatementHistory(HistoryStore& store, LineEditor& editor)
    : store_(store), editor_(editor) {
  store_.load();
  for (const std::string& entry : store_.entries()) editor_.recall_add(entry);
}

StatementHistory::~StatementHistory() { drop_pending(); }

void StatementHistory::line_typed(std::string_view line) {
  if (pending_.empty()) {
    if (is_blank(line)) return;  // blank lines before a statement are no part of it
  } else {
    pending_.push_back('\n');
  }
  pending_.append(line);
}

void StatementHistory::statement_read(Kind kind, std::string_view raw,
                                      std::string_view substituted, bool line_done) {
  const std::vector<std::string>& ignore = store_.settings().ignore;
  if (kind == Kind::Login || history_refuses(raw, ignore) || history_refuses(substituted, ignore)) {
    refused_ = true;
  }
  if (line_done) keep_pending();
}

void StatementHistory::line_discarded() { drop_pending(); }

// Stores the gathered entry unless it was refused; either way the next entry starts.
void StatementHistory::keep_pending() {
  if (!refused_ && !pending_.empty() && store_.settings().max_entries > 0) {
    std::string entry(pending_);
    // An entry equal to the last one is not stored twice, nor recalled twice.
    bool repeated = !store_.entries().empty() && store_.entries().back() == entry;
    store_.add(entry);
    if (!repeated) editor_.recall_add(entry);
  }
  drop_pending();
}

void StatementHistory::drop_pending() {
  wipe(pending_);
  refused_ = false;
}

}  // namespace tsh
