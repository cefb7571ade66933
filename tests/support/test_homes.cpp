// What the program keeps for good, records of its runs and the user's
// settings go to the build tree while tests run, never to the home of
// whoever runs them. Set before any test, and inherited by the programs that
// tests start.
#include <stdlib.h>

namespace {

const bool g_bHomesSet = [] {
    ::setenv("XDG_DATA_HOME", SONDREL_TEST_HOME "/data", 1);
    ::setenv("XDG_STATE_HOME", SONDREL_TEST_HOME "/state", 1);
    ::setenv("XDG_CONFIG_HOME", SONDREL_TEST_HOME "/config", 1);
    return true;
}();

}  // namespace
