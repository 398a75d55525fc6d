// Changes a library folder without end, one line on standard output after
// each finished change, until it is killed. The library tests kill it with
// SIGKILL at arbitrary points and then open the folder themselves.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/TestImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: library-writer FOLDER" << std::endl;
        return 2;
    }
    using namespace vel;
    FolderImageLibrary library(argv[1], std::make_shared<LinuxImageCodec>());
    const Bytes photo = vel::testing::jpegOf(vel::testing::noise(700, 500, 7), 80);
    for (unsigned step = 0;; ++step) {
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
        std::printf("%u\n", step);
        std::fflush(stdout);
    }
}
