// Compiles icon sources (the text form of VecWriter.h) into ".vec" drawings:
//   corvid_vec <source.icon> <output.vec>
#include "VecWriter.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// Returns 2 for wrong usage and 1 when reading, compiling or writing fails. The output is opened
// only after compiling succeeds, so a faulty source leaves an existing drawing as it was.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvid_vec <source.icon> <output.vec>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string bytes;
    try {
        bytes = corvid::vec::compileIcon(source);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    // Written beside the target and then renamed, so a failed write does not leave a half-written
    // file under the final name.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
