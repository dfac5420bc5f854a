// Reads lines of hex digits on stdin and prints each one's MD5 in hex: the
// digest checked against an independent implementation by a script.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "pex/support/md5.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<uint8_t> data;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            data.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        uint8_t d[16];
        PexMd5Digest(data.data(), data.size(), d);
        for (uint8_t b : d) std::printf("%02x", b);
        std::printf("\n");
    }
    return 0;
}
