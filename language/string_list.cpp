// The string list: append, clear with wiping, and the two ways of printing it.
#include "language/string_list.h"

#include "base/output.h"

namespace tsh {

void StringList::append(std::string_view text) { lines_.emplace_back(text); }

void StringList::append_message(Message id, std::string_view argument) {
  SecureText line(format_message(id, argument));
  lines_.push_back(std::move(line));
}

void StringList::clear_lines() {
  for (SecureText& line : lines_) wipe(line);
  lines_.clear();
}

void StringList::print_framed(TextSink& out) const {
  out.say("\n");
  for (const SecureText& line : lines_) {
    out.say("      ");
    out.say(line);
  }
  out.say("\n");
}

void StringList::print_plain(TextSink& out) const {
  for (const SecureText& line : lines_) out.say(line);
}

}  // namespace tsh
