// Passwords never reach the files the shell writes beside its transcript.
#include "language/secret_mask.h"

#include <gtest/gtest.h>

namespace tsh {
namespace {

// After `login` and the user, the third word is the password unless it is `identified`, then the
// word after `by` is. In "login joe password on h", `password` is masked first and
// keyword_passwords skips that span, so `on` stays.
TEST(SecretMaskTest, LoginStatementsLoseTheirPassword) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // "loginx" fails word_at's whole-name check; in "login;" and "login joe;" next_word stops at `;`
  // before a password word.
  const Case cases[] = {
      {"login joe S3cret;", "login joe ***;"},
      {"login joe S3cret on host1;", "login joe *** on host1;"},
      {"LOGIN joe IDENTIFIED BY 'two words' ON host1;", "LOGIN joe IDENTIFIED BY *** ON host1;"},
      {"login \"joe\" \"pw;x\";", "login \"joe\" ***;"},
      {"login joe password on h;", "login joe *** on h;"},  // the password is the keyword
      {"login;", "login;"},
      {"login joe;", "login joe;"},
      {"  Login joe S3cret on h extra;", "  Login joe *** on h extra;"},  // in error
      {"login joe S3cret on $nosuch;", "login joe *** on $nosuch;"},
      {"loginx joe S3cret;", "loginx joe S3cret;"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.text), c.masked) << c.text;
}

TEST(SecretMaskTest, WordsAfterTheKeywordsAreMaskedInAnyText) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // `_` counts as a name byte, so "password_policy" is no keyword. After `identified by` or a
  // final `password`, next_word finds only `;` or the end, so nothing is masked.
  const Case cases[] = {
      {"create user bob identified by Hush1 profile p;",
       "create user bob identified by *** profile p;"},
      {"alter user bob Identified\n  By 'a b';", "alter user bob Identified\n  By ***;"},
      {"alter user bob password Hush1;", "alter user bob password ***;"},
      {"alter user bob PASSWORD=Hush1, x;", "alter user bob PASSWORD=***, x;"},
      {"set pw = x; echo password: Hush1", "set pw = x; echo password: ***"},
      {"display password_policy;", "display password_policy;"},  // a longer name
      {"display mypassword x;", "display mypassword x;"},
      {"echo identified by;", "echo identified by;"},  // nothing follows
      {"password", "password"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace tsh
