// Writes N DWORD values "<prefix>-<i>" = i under a key, one registry change at a time, so
// that several of these running at once show whether a change is ever lost.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.hpp"

int main(int argc, char** argv) {
    using namespace pelmarin::platform;
    if (argc != 4) return 2;
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        auto key = registry_create_key(RegistryHive::CurrentUser, argv[1]);
        if (!key) {
            std::fprintf(stderr, "%s\n", key.error().full_message().c_str());
            return 1;
        }
        auto set = key->set_dword(std::string(argv[2]) + "-" + std::to_string(i), static_cast<std::uint32_t>(i));
        if (!set) {
            std::fprintf(stderr, "%s\n", set.error().full_message().c_str());
            return 1;
        }
    }
    return 0;
}
