#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        std::cout << "pelmarin 2.1.1\n";
        return 0;
    }
    std::cerr << "usage: pelmarin version\n";
    return 2;
}
