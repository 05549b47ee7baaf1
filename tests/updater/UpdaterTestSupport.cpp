/*
 * Awaits a routine to its end, then sets the caller's flag.
 */
#include "tests/updater/UpdaterTestSupport.h"

namespace UpdaterTest {

Engine::Routine TrackRoutine(Engine::Routine inner, bool* done) {
    co_await inner;
    *done = true;
}

}  // namespace UpdaterTest
