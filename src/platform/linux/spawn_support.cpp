/*
 * Prepares the strings and pointer arrays for starting a process: the current environment with
 * changes applied, and a null-terminated array over a list of strings. The array points into those
 * strings, so the list must outlive it and stay unchanged.
 */
#include "platform/linux/spawn_support.hpp"

#include <map>

extern char** environ;

namespace pelmarin::platform {

std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        // The first entry wins when a name occurs twice.
        if (vars.emplace(name, entry.substr(eq + 1)).second) order.push_back(name);
    }
    for (const EnvChange& change : changes) {
        if (change.value) {
            if (vars.insert_or_assign(change.name, *change.value).second) order.push_back(change.name);
        } else {
            vars.erase(change.name);
        }
    }
    std::vector<std::string> out;
    for (const std::string& name : order) {
        auto it = vars.find(name);
        // A removed variable is still in the order list but no longer in the map, so it is skipped
        // here.
        if (it != vars.end()) out.push_back(name + "=" + it->second);
    }
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace pelmarin::platform
