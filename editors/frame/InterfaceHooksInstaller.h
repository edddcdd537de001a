#pragma once

/** Fills in the model's interface hooks (framework/InterfaceHooks.h) with this layer's editors,
    windows and look, and gives the editor's top bar (AP_Layout::targets()) the windows of the
    account, library and standalone parts. Call once, on the message thread, before the first
    processor is built. */
void installInterfaceHooks();
