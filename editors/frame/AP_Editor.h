#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

#include "editors/frame/AP_Layout.h"
#include "ui/WindowEventsWake.h"

class InternalPlugin;
class MySharedData;

/** The editor every processor hands to its host: the product component inside the top bar,
    scaled with the window at a fixed aspect ratio (a mini view below 98.5 % for content that
    offers one), its size and theme kept in the processor's settings, the Live press-to-play,
    and plain keys kept from the host. Windows it opened go with it. */
class AP_Editor : public juce::AudioProcessorEditor,
                  public juce::ChangeListener
{
public:
    AP_Editor (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    /** Size limits for a layout's natural size (miniview: down to a quarter). */
    struct Limits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
    };
    static Limits limitsFor (int layoutWidth, int layoutHeight, bool miniview);
    /** The limits for the layout's natural size now (it grows with the rack). */
    Limits getLimits() const;

    /** While set, the editor keeps whatever size it is given and shows the whole layout in it,
        scaled to fit, in its middle: for a window that the window system holds smaller than
        the editor's smallest size. Cleared, the editor takes the size its width asks for. */
    void setFitsInside (bool shouldFit);
    bool isFittingInside() const noexcept { return fitsInside; }

    AP_Layout& getLayout() noexcept { return layout; }
    /** How far the layout is scaled to fill the editor: 1 at its natural size (and in the
        miniature view, which is not scaled), up to maxScale; below 1 while it fits inside. */
    float getScale() const;
    /** The size the editor takes when given a width: the width up to its largest, the height
        the layout's scale at that width asks for (the natural size below the scaled view,
        the layout's aspect in the miniature view). */
    juce::Point<int> sizeForWidth (int width) const;
    /** The layout's scale in an editor of that width (as getScale). */
    float scaleForWidth (int width) const;
    /** Writes the size and theme into the processor's settings tree. */
    void saveSettings();

    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Below this share of the natural width the frame leaves the scaled view. */
    static constexpr float miniThreshold = 0.985f;
    /** The largest scale of the layout, however the editor is resized (its corner, the host,
        or the window system resizing the window around it). */
    static constexpr float maxScale = 2.5f;

private:
    bool hasMiniview() const;
    void applySavedSize();
    /** Lays the layout out at its natural size, scaled to fit the editor and centred. */
    void fitLayoutInside();

    AP_Layout layout;
    std::shared_ptr<MySharedData> sharedData;
    InternalPlugin* processor = nullptr;
    juce::TextButton d2d { "D2D" };
    bool liveHeld = false;
    bool inResize = false;
    bool fitsInside = false;
    // Window-system events Xlib has read ahead are handed out at the next display frame.
    WindowEventsWake windowEvents { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
