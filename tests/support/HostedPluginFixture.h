#pragma once

// The fixture of the tests that meet the built VST3 as a host does.

#include "HostedPlugin.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

/** Each test meets the plug-in as a new user does: its data roots are empty, and the enable
    switch, which an instance takes from what the last instance of the process left (from the
    settings file, or from memory while anything of an earlier instance still holds the
    plug-in's shared data), was left on. Tests then pass in any order in one process. */
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::leaveTheSwitchOn(); }

private:
    testsupport::FreshDataRoots dataRoots;
};
