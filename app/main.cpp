// sondrel: the firmware upgrade wizard.
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_presenter.h"

int main(int argc, char** argv) {
    return RunProgram(std::vector<std::string>(argv + 1, argv + argc), MakeWindowPresenter);
}
