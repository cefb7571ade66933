// sondrel: the firmware upgrade wizard.
#include <string>
#include <vector>

#include "app/records/certificate.h"
#include "app/program.h"
#include "app/window_presenter.h"
#include "platform/child_process.h"
#include "platform/terminal_output.h"

int main(int argc, char** argv) {
    // A closed pipe or terminal makes a write fail; the run goes on.
    platform::IgnoreBrokenPipes();
    platform::HoldClosedStandardStreams();
    SetCertificatePdfWriter(WriteWindowPdf);
    return RunProgram(std::vector<std::string>(argv + 1, argv + argc), MakeWindowPresenter);
}
