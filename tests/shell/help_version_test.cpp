// The viewer's options that are answered before any window: which argument
// lists print the help or the version, and which start the viewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace {

struct OptionCase {
  std::vector<std::string> args;
  int status;          // -1: the viewer starts
  std::string output;  // what the output starts with
};

TEST(HelpAndVersion, AreAnsweredAnywhereOtherArgumentsStartTheViewer) {
  const std::string version = std::string("lumivu ") + LUMIVU_VERSION + "\n";
  const std::vector<OptionCase> cases = {
      {{"lumivu"}, -1, ""},
      {{"lumivu", "a.jpg", "b.gif"}, -1, ""},
      {{"lumivu", "--help"}, 0, "Usage: lumivu [FILE...]\n"},
      {{"lumivu", "-h"}, 0, "Usage: lumivu [FILE...]\n"},
      {{"lumivu", "--version"}, 0, version},
      {{"lumivu", "a.jpg", "--version"}, 0, version},
      {{"lumivu", "--version", "--help"}, 0, version},
      // A file of an option's name, and names that only look like one.
      {{"lumivu", "./--help"}, -1, ""},
      {{"lumivu", "--helpx", "-version", "-help"}, -1, ""},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> own = c.args;
    std::vector<char*> argv;
    argv.reserve(own.size() + 1);
    for (std::string& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    int status = answer_help_or_version(static_cast<int>(own.size()), argv.data(), out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(out);
    std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(text.substr(0, c.output.size()), c.output) << what;
    if (c.status < 0) {
      EXPECT_TRUE(text.empty()) << what;
    }
  }
}

}  // namespace
