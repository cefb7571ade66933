// Why a run did not complete, in a line.
#include "app/records/run_reason.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Lines are trimmed, blank ones dropped and the rest joined with " / ". A result of 100 characters
// passes whole; a longer one keeps 97 and gets three dots.
TEST(RunReasonTest, AMessageBecomesItsFirstLinesCutToALine) {
    // The path case counts characters, not bytes: 60 + 3 for the separator + 13 for the path + 21
    // make 97, with the two-byte u-umlaut counted once. Counting bytes would drop one more y.
    const std::pair<std::string, std::string> kCases[] = {
        {"Unable to download firmware.\nThis is a Golden System. Do not change it.\n",
         "Unable to download firmware. / This is a Golden System. Do not change it."},
        {"Unable to download firmware\nThe ADCP firmware version is 9.99\nSondrel does not recognize this firmware",
         "Unable to download firmware / The ADCP firmware version is 9.99 / Sondrel does not recognize this..."},
        {"Unable to download firmware.\nDownloading would change the firmware from 8.30 to 16.30.\nPlease contact "
         "Halvard customer service for assistance",
         "Unable to download firmware. / Downloading would change the firmware from 8.30 to 16.30. / Please..."},
        {"no instrument answered on COM3 at 9600 baud", "no instrument answered on COM3 at 9600 baud"},
        {"  Lost connection\r\n\r\n\t\n  to ADCP  \n", "Lost connection / to ADCP"},
        {"", ""},
        // Cut by characters on the screen, never inside one.
        {std::string(60, 'x') + "\n/home/m\u00fcller/" + std::string(40, 'y'),
         std::string(60, 'x') + " / /home/m\u00fcller/" + std::string(21, 'y') + "..."},
        {std::string(100, 'z'), std::string(100, 'z')},
        {std::string(101, 'z'), std::string(97, 'z') + "..."},
    };
    for (const auto& [strMessage, strLine] : kCases) {
        // The whole message goes into the failure text, since the cases carry no names.
        EXPECT_EQ(ReasonLine(strMessage), strLine) << strMessage;
    }
}

}  // namespace
