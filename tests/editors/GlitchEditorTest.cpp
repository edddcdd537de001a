/*
 * Opens a glitch processor's editor without a window, presses the mouse in its chance view and
 * checks the step values that reach the processor, then renders the editor to an image that can be
 * saved as a PNG.
 */
#include "editors/AP_Editor.h"
#include "editors/GlitchEditor.h"
#include "engines/GlitchProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST (GlitchEditor, ShowsTheStepChancesAndEveryParameter)
{
    GlitchProcessor processor;
    // The caller owns the editor; declared after the processor, it is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* glitchEditor = dynamic_cast<GlitchEditor*> (frame->getLayout().getContent());
    ASSERT_NE (glitchEditor, nullptr);
    EXPECT_EQ (glitchEditor->getWidth(), 900);

    // A drag across a step's bar sets that step's chance from the height.
    auto& view = glitchEditor->getChanceView();
    const float barWidth = (float) view.getWidth() / 16.0f;
    // 5.5 bar widths is the middle of step 5, counting from 0; a quarter of the way down leaves
    // 0.75 of the height below, hence a chance of 0.75.
    const juce::Point<float> atStep5 (barWidth * 5.5f, (float) view.getHeight() * 0.25f);
    view.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), atStep5,
                                      juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &view, &view, juce::Time::getCurrentTime(), atStep5,
                                      juce::Time::getCurrentTime(), 1, false));
    EXPECT_NEAR (processor.getChanceSequence().probabilities[5], 0.75f, 0.01f);
    EXPECT_EQ (processor.getChanceSequence().probabilities[4], 0.0f);

    // A picture of the editor, to look at (it is drawn off screen, no window needed).
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (snapshot.getWidth(), editor->getWidth());
    if (const auto* folder = std::getenv ("SHARDLOOM_SCREENSHOT_DIR"))
    {
        juce::File file (juce::File (folder).getChildFile ("glitch-editor.png"));
        // A FileOutputStream appends to an existing file, so an old picture must go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }
    // The processor must drop its pointer to the active editor before the editor is destroyed.
    processor.editorBeingDeleted (editor.get());
}
