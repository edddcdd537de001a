/*
 * Checks that the home folder JUCE reports is the tests' own, and pins the processor's version
 * text.
 */
#include "framework/ProductInfo.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (ProductInfo, TestsRunOutsideTheRealHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_TRUE (home.getFullPathName().contains ("shardloom-tests")) << home.getFullPathName();
    EXPECT_STREQ (ProductInfo::processorVersion, "9.37");
}
