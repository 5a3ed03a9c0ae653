// Codec hooks: the warning question and its policy, fatal errors, progress
// arithmetic, cancel in decode and encode contexts, tiff_progress.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "tests/formats/fake_worker.h"

namespace {

// Drives the codec's message, error and progress hooks directly, without decoding a picture. A
// fresh context is set up for each test, and a fake worker stands in for the user: it records
// message boxes and percentages and supplies the answer or the cancel. Giving up shows as a
// CodecAbort exception, and load_failed tells the rest of the program that a load went wrong. The
// context is released before the base fixture is torn down.
class CodecHooks : public WorkerTest {
 protected:
  CodecContext ctx;
  void SetUp() override {
    WorkerTest::SetUp();
    codec_context_init(ctx);
  }
  void TearDown() override {
    release_all(ctx);
    WorkerTest::TearDown();
  }
};

TEST_F(CodecHooks, FirstWarningAsksLaterOnesAreCounted) {
  codec_emit_message(ctx, -1, "Corrupt JPEG data: bad Huffman code");
  codec_emit_message(ctx, -1, "Premature end of JPEG file");
  codec_emit_message(ctx, -1, "Premature end of JPEG file");
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Corrupt JPEG data: bad Huffman code.  Do you want to continue?");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
  EXPECT_EQ(ctx.warning_count, 3);
  EXPECT_FALSE(load_failed);
}

// Level 0 is shown and still uses the question style, but unlike level -1 it leaves warning_count
// alone. Levels 1 and 3 produce no box.
TEST_F(CodecHooks, TraceLevelDecidesInformationalMessages) {
  codec_emit_message(ctx, 0, "Caution: quantization tables are too coarse for baseline JPEG");
  codec_emit_message(ctx, 1, "level one");
  codec_emit_message(ctx, 3, "level three");
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
  EXPECT_EQ(ctx.warning_count, 0);
}

TEST_F(CodecHooks, NoToTheQuestionAbandonsWithTheFlagSet) {
  fake_worker.answer = MBID_NO;
  // The small block gives the abort something to free, so the null block list below proves that
  // the release happened before the exception arrived.
  codec_alloc_small(ctx, 100);
  EXPECT_THROW(codec_emit_message(ctx, -1, "Bad data"), CodecAbort);
  EXPECT_TRUE(load_failed);
  EXPECT_EQ(ctx.memory.blocks, nullptr);  // released
  EXPECT_EQ(fake_worker.messages.size(), 1u);
}

// An earlier warning that was answered with yes silences later warnings, but it must not silence a
// fatal error.
TEST_F(CodecHooks, FatalAfterYesIsAnOkBoxWithoutTheSuffix) {
  codec_emit_message(ctx, -1, "Bad data");
  EXPECT_THROW(codec_error_exit(ctx, "Unsupported marker type"), CodecAbort);
  ASSERT_EQ(fake_worker.messages.size(), 2u);
  EXPECT_EQ(fake_worker.messages[1].text, "Unsupported marker type");
  EXPECT_EQ(fake_worker.messages[1].style, WORKER_WARNING_STYLE);
  EXPECT_TRUE(load_failed);
}

TEST_F(CodecHooks, MessageParametersAreFilledIn) {
  ctx.message_parm[0] = 12;
  ctx.message_parm[1] = 345;
  EXPECT_EQ(codec_format_message(ctx, "Bogus marker length %d at %ld"), "Bogus marker length 12 at 345");
  ctx.message_parm_text = "file.jpg";
  EXPECT_EQ(codec_format_message(ctx, "Cannot open %s (100%%)"), "Cannot open file.jpg (100%)");
  // Setting the text parameter leaves the numeric ones in place, so %d still finds the 12 stored
  // above.
  EXPECT_THROW(codec_error_exit(ctx, "Wrong JPEG library version: %d"), CodecAbort);
  EXPECT_EQ(last_message(), "Wrong JPEG library version: 12");
}

// Finished passes plus the fraction of the current one, divided by the total. For {3, 1, 1, 3}
// that is (1 + 1/3) / 3 = 44.4 percent, reported as 44.
TEST_F(CodecHooks, ProgressArithmetic) {
  struct Case {
    long passes, completed, counter, limit;
    int percent;
  } cases[] = {
      {1, 0, 0, 10, 0},  {1, 0, 5, 10, 50},   {1, 0, 10, 10, 100}, {2, 0, 5, 10, 25},
      {2, 1, 5, 10, 75}, {2, 1, 10, 10, 100}, {3, 1, 1, 3, 44},
  };
  for (const Case& c : cases) {
    ctx.total_passes = c.passes;
    ctx.completed_passes = c.completed;
    fake_worker.percents.clear();
    decode_progress(ctx, c.counter, c.limit);
    EXPECT_EQ(fake_worker.percents, (std::vector<int>{c.percent}))
        << c.passes << " " << c.completed << " " << c.counter << "/" << c.limit;
  }
}

TEST_F(CodecHooks, CancelInADecodeSetsTheFlag) {
  fake_worker.cancel_after_reports = 0;
  EXPECT_THROW(decode_progress(ctx, 1, 2), CodecAbort);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
}

TEST_F(CodecHooks, CancelInAnEncodeLeavesTheFlag) {
  fake_worker.cancel_after_reports = 0;
  // Both starting values are tried, so a hook that sets the flag and one that clears it would each
  // fail.
  for (bool before : {false, true}) {
    load_failed = before;
    EXPECT_THROW(encode_progress(ctx, 1, 2), CodecAbort);
    EXPECT_EQ(load_failed, before);
  }
  EXPECT_TRUE(fake_worker.messages.empty());
}

TEST_F(CodecHooks, TiffProgressEveryEighthRow) {
  // Rows 0, 8 and 16 of 20 report 0, 40 and 80 percent. The return value 1 means carry on.
  for (uint32_t row = 0; row < 20; ++row) EXPECT_EQ(tiff_progress(row, 20), 1);
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{0, 40, 80}));
  fake_worker.cancel_after_reports = 0;
  // Row 3 is not a reporting row, yet the cancel is noticed there. It comes back as 0 instead of
  // an exception.
  EXPECT_EQ(tiff_progress(3, 20), 0);
  EXPECT_TRUE(load_failed);
}

}  // namespace
