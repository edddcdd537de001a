#pragma once

#include "framework/MySharedData.h"

#include <gtest/gtest.h>

/** Sets the shared processing rate and transport for a modulator test and restores the
    defaults afterwards (120 bpm, 4/4, position 0, no processing rate). */
class TransportFixture : public ::testing::Test
{
protected:
    void SetUp() override { setRate (48000.0f); setTransport (120.0, 4, 0.0); }

    void TearDown() override
    {
        setTransport (120.0, 4, 0.0);
        shared->processingSampleRate = 0.0f;
    }

    void setRate (float rate) { shared->processingSampleRate = rate; }

    void setTransport (double bpm, int numerator, double ppq, int denominator = 4)
    {
        auto& position = shared->playHead.position;
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        position.setPpqPosition (ppq);
        shared->playHead.publish(); // this test's thread is the transport's writer
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};
