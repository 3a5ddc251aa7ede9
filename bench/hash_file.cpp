// Prints "<sha256>  <path>" for each path, as sha256sum does, through sha256_file.
#include <cstdio>

#include "processor/hasher/sha256_file.hpp"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        auto hash = pelmarin::sha256_file(argv[i]);
        if (!hash) {
            std::fprintf(stderr, "%s: %s\n", argv[i], hash.error().full_message().c_str());
            status = 1;
            continue;
        }
        std::printf("%s  %s\n", hash->c_str(), argv[i]);
    }
    return status;
}
