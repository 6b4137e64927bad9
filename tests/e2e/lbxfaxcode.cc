// The tests' coder of "XC-FaxG42D" data: the server's own coder on a
// bitmap read from standard input, the code written to standard output.
//   lbxfaxcode WIDTH BYTES_PER_LINE [reverse]
// Exits 1 when the bitmap does not code smaller than itself.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "extensions/lbx/lbxfax.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int width = std::atoi(argv[1]), bpl = std::atoi(argv[2]);
    const Bool reverse = argc > 3 ? TRUE : FALSE;
    std::vector<unsigned char> image;
    for (int c; (c = std::getchar()) != EOF;)
        image.push_back(static_cast<unsigned char>(c));
    std::vector<unsigned char> code(image.size());
    int length = 0;
    const int size = static_cast<int>(image.size());
    if (LbxImageEncodeFaxG42D(image.data(), code.data(), size, size, width, bpl, reverse,
                              &length) != 0)
        return 1;
    std::fwrite(code.data(), 1, static_cast<std::size_t>(length), stdout);
    return 0;
}
