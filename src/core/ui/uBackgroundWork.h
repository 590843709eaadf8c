#pragma once
// Work that may block for long (a connection attempt to a server that does
// not answer) run off the screen's thread, the screen kept alive meanwhile.

#include <functional>

// Runs work on a thread of its own and returns its result once it ended,
// handling the screen's events while it runs. work must not touch anything
// the screen's thread uses.
bool RunWhileWaiting(const std::function<bool()>& work);
