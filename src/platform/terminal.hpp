#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/result.hpp"
#include "platform/terminal_event.hpp"

namespace pelmarin::platform {

struct TerminalSize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    bool operator==(const TerminalSize&) const = default;
};

// The console taken over for a full-screen program: raw input and the alternate screen from
// open_terminal() until close(). Whatever ends the process first (a return, an exception, a
// termination or crash signal) restores the console too. A stop (job control) gives the console
// back to the shell until the program continues; it is then taken again and read_event()
// reports `continued`. Where the console can mark pasted text (bracketed paste, while the
// console is taken), a paste is one `paste` event, never keys.
class Terminal {
public:
    virtual ~Terminal() = default;

    virtual Result<TerminalSize> size() = 0;
    // Writes the bytes (UTF-8 text and VT sequences) and flushes them.
    virtual Status write(std::string_view bytes) = 0;
    // Blocks until the next console event.
    virtual Result<TerminalEvent> read_event() = 0;

    // Gives the console back for a while (another program's window) and takes it again;
    // failures are ignored. Input that arrives in between is dropped when the console is taken
    // again: it was meant for the other program.
    virtual void leave_screen() = 0;
    virtual void enter_screen() = 0;

    // Raw mode off and the first screen back; the cursor is shown again.
    virtual Status close() = 0;
};

// Switches standard input to raw mode, then standard output to the alternate screen. Fails
// when either is not a console, leaving it as it was.
Result<std::unique_ptr<Terminal>> open_terminal();

}  // namespace pelmarin::platform
