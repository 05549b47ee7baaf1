/*
 * Awaits a given routine and then sets the caller's flag, which is how the fixture's Run learns
 * that the work has ended.
 */
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {

Engine::Routine ContentTest::Track(Engine::Routine inner, bool* done) {
    co_await inner;
    *done = true;
}

}  // namespace RmTest
