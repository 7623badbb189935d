// The context of one run of the shell: everything the statement loop, the reader and
// the dialogues change from one statement to the next. Start-up makes one and hands it
// down; the script checker and the fuzz targets make theirs the same way. Nothing else
// in the shell keeps state of its own between statements.
#pragma once

#include "base/output.h"
#include "driver/batch_job.h"
#include "driver/reader.h"
#include "language/parse_record.h"
#include "language/settings.h"
#include "language/variables.h"
#include "locale/ruvivo32.h"
#include "server/session.h"

namespace tsh {

struct ShellContext {
  OutputChannel output;    // the console and the spool file
  ShellSettings settings;  // command line, settings statements, run status
  ParseRecord parse;       // the statement now being carried out
  ReaderState reader;      // quotes and comments carried from one statement to the next
  Variables variables;     // named variables and positional parameters
  int script_depth = 0;    // nested script levels now running
  Session session;         // the connection to the server
  GCLocale locale = 0;     // the shell's locale, in which statements are substituted
  BatchJob job;            // failures, timing and run log of a batch job

  // Back to the state of a fresh start, the output channel, its spool file and the
  // locale aside: what a new run (a checked script, a fuzz input) begins with.
  void reset() {
    settings = ShellSettings{};
    parse.begin_statement();
    parse.prompt_flag = false;
    parse.clear_texts();
    parse.messages.clear();
    reader = ReaderState{};
    variables.release();
    script_depth = 0;
    session = Session{};
    job.reset();
  }
};

}  // namespace tsh
