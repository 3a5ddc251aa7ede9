// Drives a running tray from outside: `tray_control LINE...` sends the words as one line of tray
// input. Copied beside the tray's program as "pelmarin.exe", it also stands in for the settings
// screen: started with the one argument "tui", it appends "tui" and a newline to the file named
// by PELMARIN_TEST_SETTINGS_LOG, so a test sees each start.
#include <iostream>
#include <string>
#include <string_view>

#include "platform/append_file.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/tray_control.hpp"

int main(int argc, char** argv) {
    using namespace pelmarin;
    if (argc == 2 && std::string_view(argv[1]) == "tui") {
        const auto log = platform::get_env("PELMARIN_TEST_SETTINGS_LOG");
        if (!log) return 1;
        auto file = platform::AppendFile::open(platform::path_from_utf8(*log));
        return file && file->append("tui\n") ? 0 : 1;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    if (Status sent = platform::send_tray_control(line); !sent) {
        std::cerr << sent.error().full_message() << '\n';
        return 1;
    }
    return 0;
}
