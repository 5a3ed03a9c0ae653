// A fixture whose files a script makes once for the whole suite, with
// peer tools, beside the pixels each file holds (NAME.ppm): the script, its
// files' extension and what it needs are the test's (T::kScript, T::kExtension).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/pixels.h"

template <typename T>
class MadeCases : public WorkerTest {
 protected:
  static void SetUpTestSuite() {
    cases_dir = new ScratchDir;
    made = run_tool(std::string(SYSTEM_PYTHON) + " " + LUMIVU_SOURCE_DIR + "/" + T::kScript + " " +
                    cases_dir->path.string());
  }
  static void TearDownTestSuite() {
    delete cases_dir;
    cases_dir = nullptr;
  }
  void SetUp() override {
    WorkerTest::SetUp();
    load_missing_rows = 0;
    ASSERT_TRUE(made) << T::kScript << " failed (PIL and the peer tools are installed by tools/setup.sh)";
  }
  static std::string file(const std::string& name) { return cases_dir->file(name + T::kExtension); }
  static RgbImage reference(const std::string& name) { return read_ppm(cases_dir->file(name + ".ppm")); }

  static inline ScratchDir* cases_dir = nullptr;
  static inline bool made = false;
};
