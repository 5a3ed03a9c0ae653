// The converter's console worker services on their own: the answer to
// questions, what is printed with and without --quiet, and cancel on SIGINT.
#include <gtest/gtest.h>

#include <csignal>

// The services live in the converter's sources, not in the program library.
#include "cli/args.cpp"
#include "cli/console.cpp"

namespace {

// Compiles the converter's console code into the test and calls its services directly, comparing
// what they return and print to stderr. Each test saves the worker_services pointer, installs the
// console services, and puts the pointer back at the end. The behaviour is steered through the
// global console_settings, so a test sets it before the calls it checks.
struct QuestionCase {
  bool answer_yes;
  bool quiet;
  uint16_t reply;
  const char* printed;
};

TEST(ConsoleServices, QuestionsGetTheChosenAnswerAndPrintIt) {
  const QuestionCase cases[] = {
      {true, false, MBID_YES, "lumivu-convert: Bad data.  Do you want to continue? yes\n"},
      {false, false, MBID_NO, "lumivu-convert: Bad data.  Do you want to continue? no\n"},
      {true, true, MBID_YES, ""},
      {false, true, MBID_NO, ""},
  };
  const WorkerServices* saved = worker_services;
  install_console_services();
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(std::string(c.answer_yes ? "--yes" : "--no") + (c.quiet ? " --quiet" : ""));
    console_settings = ConsoleSettings{c.answer_yes, c.quiet, false};
    // Capturing starts just before the call and ends with GetCapturedStderr, so each case sees
    // only its own output.
    testing::internal::CaptureStderr();
    uint16_t reply = worker_message_box("Bad data.  Do you want to continue?", WORKER_QUESTION_STYLE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_EQ(reply, c.reply);
  }
  worker_services = saved;
}

TEST(ConsoleServices, ErrorsArePrintedEvenWhenQuietOrKeptForInfo) {
  const WorkerServices* saved = worker_services;
  install_console_services();
  for (ULONG style : {WORKER_ERROR_STYLE, WORKER_WARNING_STYLE}) {
    console_settings = ConsoleSettings{true, true, false};
    testing::internal::CaptureStderr();
    EXPECT_EQ(worker_message_box("Not a BMP file!", style), MBID_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumivu-convert: Not a BMP file!\n");

    // With the third setting on, the text is not printed but kept for console_last_error.
    console_settings = ConsoleSettings{true, false, true};
    // Without this, the text left by the first style could satisfy the check for the second.
    console_clear_last_error();
    testing::internal::CaptureStderr();
    worker_message_box("Error reading BMP file", style);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(console_last_error(), "Error reading BMP file");
  }
  console_settings = ConsoleSettings{};
  worker_services = saved;
}

TEST(ConsoleServices, ProgressIsSilentOffATerminal) {
  // Test output is not a terminal: no bar, whatever the percentages.
  const WorkerServices* saved = worker_services;
  install_console_services();
  console_settings = ConsoleSettings{};
  console_begin_job("Loading", "a.bmp");
  testing::internal::CaptureStderr();
  // The repeated 50 covers a report that brings no change.
  for (int p : {0, 50, 50, 100}) report_percent(p);
  console_end_job();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  worker_services = saved;
}

TEST(ConsoleServices, InterruptBecomesACancelRequest) {
  const WorkerServices* saved = worker_services;
  install_console_services();
  // Checked before the signal, so the request seen afterwards must come from it.
  EXPECT_FALSE(cancel_requested());
  install_interrupt_handler();
  // raise returns only after the handler has run, so the flags can be read at once.
  std::raise(SIGINT);
  EXPECT_TRUE(cancel_requested());
  EXPECT_TRUE(interrupted());
  // Both signals go back to their default action, so that later tests in this process can be
  // stopped as usual.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  worker_services = saved;
}

}  // namespace
