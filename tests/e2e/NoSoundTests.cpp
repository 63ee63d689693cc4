#include "tests/e2e/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

// Without any sound server or sound card the program says why on standard
// error and ends by itself, in order, with a status that tells it failed.
TEST(StartingWithoutSound, SaysWhyAndEndsWithAFailureStatus) {
    e2e::ProgramRun program;
    ASSERT_TRUE(program.process().waitForStarted(10000));
    ASSERT_TRUE(program.process().waitForFinished(15000)) << "the program did not end by itself";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.process().exitCode(), 0);
    const std::string err = program.process().readAllStandardError().toStdString();
    EXPECT_NE(err.find("RtApi"), std::string::npos) << err;
}

} // namespace
