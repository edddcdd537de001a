#include "ClosesWithEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <vector>

namespace
{
/** Listens to both: the window going ends the tie, the editor going takes the window along.
    Deletes itself then. */
class EditorTie : private juce::ComponentListener
{
public:
    EditorTie (juce::Component& editorToFollow, juce::Component& windowToClose)
        : editor (&editorToFollow), window (&windowToClose)
    {
        editor->addComponentListener (this);
        window->addComponentListener (this);
        ties().push_back (this);
    }

    /** The editor a tied window follows, or null when the window is tied to none. */
    static juce::Component* editorOf (const juce::Component* tiedWindow)
    {
        for (auto* tie : ties())
            if (tie->window == tiedWindow)
                return tie->editor.getComponent();
        return nullptr;
    }

private:
    ~EditorTie() override
    {
        if (editor != nullptr)
            editor->removeComponentListener (this);
        if (window != nullptr)
            window->removeComponentListener (this);
        ties().erase (std::remove (ties().begin(), ties().end(), this), ties().end());
    }

    void componentBeingDeleted (juce::Component& going) override
    {
        juce::Component* doomed = &going == editor.getComponent() ? window.getComponent() : nullptr;
        delete this;
        delete doomed;
    }

    static std::vector<EditorTie*>& ties()
    {
        static std::vector<EditorTie*> all;
        return all;
    }

    juce::Component::SafePointer<juce::Component> editor, window;
};
} // namespace

void closeWithEditor (juce::Component& openedFrom, juce::Component& window)
{
    // Opened from inside another tied window (a link viewer's own knob): the editor that one
    // follows, since the window it was opened from may close first.
    juce::Component* editor = openedFrom.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        editor = EditorTie::editorOf (openedFrom.getTopLevelComponent());
    if (editor == nullptr)
        editor = openedFrom.getTopLevelComponent();
    if (editor != nullptr && editor != &window)
        new EditorTie (*editor, window);
}
