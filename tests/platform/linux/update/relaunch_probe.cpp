// Stands for a newly installed copy: writes its own path and arguments to the
// file named by its first argument, so a test sees that it was started and how.

#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ofstream out(argv[1]);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    return out ? 0 : 1;
}
