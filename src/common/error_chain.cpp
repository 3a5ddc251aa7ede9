/*
 * Builds errors and turns them into text. Each factory creates a root of one kind; callers then
 * add contexts as the error travels up, and the message reads from the newest context through the
 * root to its causes.
 */
#include "common/error_chain.hpp"

namespace pelmarin {

ErrorChain ErrorChain::message(std::string text) {
    return ErrorChain(ErrorRoot{ErrorKind::Message, std::move(text), 0, false, {}});
}

ErrorChain ErrorChain::from_os(int code, std::string text) {
    return ErrorChain(ErrorRoot{ErrorKind::Os, std::move(text), code, false, {}});
}

ErrorChain ErrorChain::database(int code, std::string text, std::vector<std::string> causes) {
    return ErrorChain(ErrorRoot{ErrorKind::Database, std::move(text), code, false, std::move(causes)});
}

ErrorChain ErrorChain::no_rows() {
    return ErrorChain(ErrorRoot{ErrorKind::Database, "Query returned no rows", 0, true, {}});
}

ErrorChain ErrorChain::toml_parse(std::string text) {
    return ErrorChain(ErrorRoot{ErrorKind::TomlParse, std::move(text), 0, false, {}});
}

ErrorChain ErrorChain::notify(std::string text) {
    return ErrorChain(ErrorRoot{ErrorKind::Notify, std::move(text), 0, false, {}});
}

ErrorChain ErrorChain::from_win32(unsigned long code, std::string text) {
    // Codes beyond the range of int become negative here, so comparisons must use the same cast.
    return ErrorChain(ErrorRoot{ErrorKind::Win32, std::move(text), static_cast<int>(code), false, {}});
}

ErrorChain ErrorChain::context(std::string text) && {
    push_context(std::move(text));
    return std::move(*this);
}

void ErrorChain::push_context(std::string text) {
    // The newest context goes to the front: adding "open" and then "load" to "disk full" reads
    // "load: open: disk full".
    contexts_.insert(contexts_.begin(), std::move(text));
}

std::string ErrorChain::outermost_message() const {
    return contexts_.empty() ? root_.text : contexts_.front();
}

std::string ErrorChain::full_message() const {
    std::string out;
    bool first = true;
    auto add = [&](const std::string& part) {
        if (!first) out += ": ";
        out += part;
        first = false;
    };
    for (const auto& c : contexts_) add(c);
    add(root_.text);
    for (const auto& c : root_.causes) add(c);
    return out;
}

const ErrorRoot* ErrorChain::find_cause(ErrorKind kind) const {
    // A no-rows error is stored with the kind Database, so this kind needs its own test; a search
    // for Database finds the same root.
    if (kind == ErrorKind::DatabaseNoRows) return is_no_rows() ? &root_ : nullptr;
    return root_.kind == kind ? &root_ : nullptr;
}

}  // namespace pelmarin
