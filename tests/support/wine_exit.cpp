// Linked into every GoogleTest program of the suite. GoogleTest gives each
// thread that first uses a thread-local value (every SCOPED_TRACE does) a
// watcher thread of its own, and under Wine 8 a process that ends while such
// a thread is still starting can crash on its way out. So the main thread's
// watcher is started when the program starts, and the program waits a
// moment before it ends, by which time every watcher has long been running.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

class WatcherThreadsSettle : public testing::Environment {
public:
    void SetUp() override
    {
        SCOPED_TRACE("the main thread's watcher starts here");
    }
    void TearDown() override { Sleep(50); }
};

testing::Environment* const watcherThreadsSettle = testing::AddGlobalTestEnvironment(new WatcherThreadsSettle);

} // namespace
