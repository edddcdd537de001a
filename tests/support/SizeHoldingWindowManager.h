#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>

namespace testsupport
{
/** A window manager that keeps a window at a size of its own, as one that holds windows
    maximised or tiled does. It takes the display's redirect (so it can run only where no other
    window manager does), maps the windows that ask to be, and carries out every request as
    asked, except that the held window's requests are refused: it is told, by the synthetic
    ConfigureNotify the window-manager conventions prescribe, that it keeps the size it has.
    It counts the held window's requests for another size. It runs on a thread of its own,
    with a connection of its own to the display. */
class SizeHoldingWindowManager : private juce::Thread
{
public:
    SizeHoldingWindowManager();
    ~SizeHoldingWindowManager() override;

    /** Whether it took the display's redirect (no other window manager had it). */
    bool isManaging() const noexcept { return managing.load(); }

    /** Puts the window at those bounds and holds it there from now on. */
    void hold (unsigned long window, juce::Rectangle<int> bounds);
    /** Whether the window sits where it was put. */
    bool isHeld() const noexcept { return placed.load(); }

    /** The held window's requests for another size so far. */
    int refusedRequests() const noexcept { return refused.load(); }

    /** Tells the held window again that it keeps its size, as a window manager does whenever
        it lays its windows out anew. */
    void tellHeldSizeAgain() { tellAgainAsked = true; }

    /** Offers the held window the keyboard focus (WM_TAKE_FOCUS, the focus first put on the
        screen's root) and returns the offer's number. The program handles what it is sent in
        order: once it has taken the focus (offerTaken), it has handled everything the window
        manager sent it before, and sent every request it answered those with. */
    int offerFocus();
    bool offerTaken (int offer) const noexcept { return taken.load() >= offer; }

private:
    void run() override;

    std::atomic<bool> managing { false }, placed { false }, holdAsked { false }, tellAgainAsked { false };
    std::atomic<unsigned long> heldWindow { 0 };
    std::atomic<int> heldX { 0 }, heldY { 0 }, heldWidth { 0 }, heldHeight { 0 }, refused { 0 };
    std::atomic<int> offered { 0 }, taken { 0 };
    juce::WaitableEvent startedEvent;
};
} // namespace testsupport
