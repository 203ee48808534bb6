#pragma once

namespace vantor {

// Waits at least `milliseconds` while the event loop keeps running: pending events are processed, then the thread
// sleeps 10 ms, until the time has passed. Lasts at least one pass, even for 0. Handlers, timers and clicks run
// during the wait, so the caller must expect the window's state to have changed when it returns.
void sleepn(int milliseconds);

} // namespace vantor
