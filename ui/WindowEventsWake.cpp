// The toolkit's X11 declarations (its window system and its handle on Xlib) are needed here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowEventsWake.h"

WindowEventsWake::WindowEventsWake (juce::Component& v)
    : view (v),
      vBlank (&v, [this]
              {
                  if (auto* peer = view.getPeer())
                      wakeIfWaiting (*peer);
              })
{
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* connection()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

int WindowEventsWake::waitingEvents()
{
    auto* display = connection();
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready only counts what is in the queue: no reading, no round trip.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

bool WindowEventsWake::wakeIfWaiting (juce::ComponentPeer& peer)
{
    auto* display = connection();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (display == nullptr || window == 0 || waitingEvents() == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    static const Atom wake = x->xInternAtom (display, "_SHARDLOOM_WAKE", False);
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = wake; // a type the toolkit does not know: it ignores it
    message.xclient.format = 32;
    // Sent to the window's own client (this program) with no event mask; its arrival makes the
    // socket readable, and the loop then hands out every queued event before it.
    x->xSendEvent (display, window, False, NoEventMask, &message);
    x->xFlush (display);
    return true;
}
#else
int WindowEventsWake::waitingEvents() { return 0; }
bool WindowEventsWake::wakeIfWaiting (juce::ComponentPeer&) { return false; }
#endif
