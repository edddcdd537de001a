// The main of the headless DSP tests: no message thread, no GUI, no display. The DSP layer
// needs nothing of JUCE started; the data roots are moved aside by TestFolders.cpp all the same.
#include "TestFolders.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testsupport::testRoot(); // the data roots were moved there before anything ran
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
