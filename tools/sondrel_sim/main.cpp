// sondrel-sim: a simulated instrument served as a network serial port.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/stop_signals.h"
#include "platform/version_info.h"
#include "sim/server/server_options.h"
#include "sim/server/server_program.h"

int main(int argc, char** argv) {
    // A client or a reader of its output that went away fails a write only.
    platform::IgnoreBrokenPipes();
    const std::vector<std::string> vecArgs(argv + 1, argv + argc);
    SimServerOptions options;
    std::string strError;
    switch (ParseSimServerArguments(vecArgs, options, strError)) {
        case SimServerCommand::Help: std::fputs(SimServerUsage().c_str(), stdout); return 0;
        case SimServerCommand::Version:
            std::printf("%s\n", platform::BuiltInVersionText("sondrel-sim").c_str());
            return 0;
        case SimServerCommand::UsageError:
            std::fprintf(stderr, "sondrel-sim: %s\nTry \"sondrel-sim --help\".\n", strError.c_str());
            return 2;
        case SimServerCommand::Run: break;
    }
    platform::CatchStopSignals();
    return RunSimServer(options);
}
