// Changes a library folder, one line on standard output after each finished
// change: without end until it is killed (the crash tests kill it with
// SIGKILL at arbitrary points and then open the folder themselves), or for a
// given number of changes. With --file-size-limit no file it writes may grow
// beyond that many bytes, as on a disk that is full; a change the library
// refuses is said on standard error by its sentence, and the writer stops
// with status 3.
//
//   library-writer [--file-size-limit BYTES] FOLDER [CHANGES]

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/TestImages.h"

namespace {

void change(vel::FolderImageLibrary& library, const vel::Bytes& photo, unsigned step) {
    using namespace vel;
    const std::string name = "Step " + std::to_string(step);
    switch (step % 4) {
        case 0:
            library.add(photo, name);
            break;
        case 1: {
            SavedProject project;
            if (!library.images().empty()) {
                ImagePlacement placed;
                placed.id = library.images().front().id;
                project.image = placed;
            }
            library.saveProject(project, name);
            break;
        }
        case 2:
            if (!library.images().empty()) library.renameImage(library.images().back().id, name);
            if (!library.projects().empty()) library.renameProject(library.projects().back().id, name);
            break;
        default:
            if (library.images().size() > 5) library.deleteImage(library.images().back().id);
            if (library.projects().size() > 5) library.deleteProject(library.projects().back().id);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--file-size-limit") {
        const rlimit limit{std::strtoull(args[1].c_str(), nullptr, 10), RLIM_INFINITY};
        // A write beyond the limit then fails with EFBIG instead of ending
        // the process.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
            std::perror("library-writer: file size limit");
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() > 2) {
        std::cerr << "usage: library-writer [--file-size-limit BYTES] FOLDER [CHANGES]" << std::endl;
        return 2;
    }
    const unsigned long changes = args.size() == 2 ? std::strtoul(args[1].c_str(), nullptr, 10) : 0;
    using namespace vel;
    FolderImageLibrary library(args[0], std::make_shared<LinuxImageCodec>());
    const Bytes photo = vel::test::jpegOf(vel::test::noise(700, 500, 7), 80);
    for (unsigned step = 0; changes == 0 || step < changes; ++step) {
        try {
            change(library, photo, step);
        } catch (const LibraryFailure& failure) {
            std::cerr << userText(failure.error()) << std::endl;
            return 3;
        }
        std::printf("%u\n", step);
        std::fflush(stdout);
    }
    return 0;
}
