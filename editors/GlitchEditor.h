#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editors/ShardloomUI.h"

class GlitchProcessor;

/** A plain frame for the glitch processor's view until the shared editor frame wraps it: shows
    the view at its 900 x 380 working size and scales it with the window. */
class GlitchEditor : public juce::AudioProcessorEditor
{
public:
    explicit GlitchEditor (GlitchProcessor& processor);
    ~GlitchEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ShardloomUI& getView() noexcept { return *view; }

    static constexpr int viewWidth = 900, viewHeight = 380;

private:
    std::unique_ptr<ShardloomUI> view;
};
