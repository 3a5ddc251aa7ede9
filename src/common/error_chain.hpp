#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmarin {

// Kinds of underlying failure a chain can rest on. Callers ask for them later
// (the exit code of a command depends on whether a database failure is below).
enum class ErrorKind {
    Message,         // a failure the system detected itself
    Os,              // an operating-system failure with its error code
    Database,        // an SQLite failure (the no-rows case is a Database failure too)
    DatabaseNoRows,  // only asked for: a Database root whose query gave no row
    TomlParse,       // the TOML reader's multi-line message
    Notify,          // a change-notification failure of the directory watcher
    Win32,           // a Windows system error code (registry, service manager), also where emulated
};

struct ErrorRoot {
    ErrorKind kind = ErrorKind::Message;
    std::string text;
    int code = 0;                     // OS error code or SQLite extended result code
    bool no_rows = false;             // Database only: a query that was to give one row gave none
    std::vector<std::string> causes;  // the root's own causes, innermost last
};

// A failure: context messages outermost first over the root that caused it.
class ErrorChain {
public:
    explicit ErrorChain(ErrorRoot root) : root_(std::move(root)) {}

    static ErrorChain message(std::string text);
    // An OS failure: its code and the system's text for it (platform::os_error gives both).
    static ErrorChain from_os(int code, std::string text);
    static ErrorChain database(int code, std::string text, std::vector<std::string> causes = {});
    static ErrorChain no_rows();
    static ErrorChain toml_parse(std::string text);
    static ErrorChain notify(std::string text);
    // A Windows error code with the system's text for it (platform::win32_error gives both); the
    // Linux stand-ins of the registry and the service manager report their failures with the same codes.
    static ErrorChain from_win32(unsigned long code, std::string text);

    // Puts `text` in front as the new outermost message.
    ErrorChain context(std::string text) &&;
    void push_context(std::string text);

    std::string outermost_message() const;
    std::string full_message() const;

    // The root, when it is of `kind`. Asking for Database also finds the no-rows case.
    const ErrorRoot* find_cause(ErrorKind kind) const;
    bool is_no_rows() const { return root_.kind == ErrorKind::Database && root_.no_rows; }

    const ErrorRoot& root() const { return root_; }
    const std::vector<std::string>& contexts() const { return contexts_; }

private:
    std::vector<std::string> contexts_;  // outermost first
    ErrorRoot root_;
};

inline ErrorChain error_from_message(std::string text) { return ErrorChain::message(std::move(text)); }
inline std::string outermost_message(const ErrorChain& e) { return e.outermost_message(); }
inline std::string full_message(const ErrorChain& e) { return e.full_message(); }

}  // namespace pelmarin
