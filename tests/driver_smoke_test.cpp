// The program as a user runs it: the simplest paths.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace tonquil::test {
namespace {

TEST(ProgramRun, NoParameterSaysSoWithAUsageHint) {
  RunResult r = RunTonquil({});
  EXPECT_EQ(r.out, "File name not specified\n");
  EXPECT_EQ(r.err, "Usage: tonquil SONG... [MODE] [OPTION...]; tonquil --help tells more\n");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(ProgramRun, VersionPrintsTheFirstBannerLine) {
  RunResult r = RunTonquil({"--version"});
  EXPECT_EQ(r.out, "Tonquil 1.5d\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace tonquil::test
