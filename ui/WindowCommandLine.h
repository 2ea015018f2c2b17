#pragma once

#include <QString>

namespace korvan {

// The window program's command line, read before its application object exists (so --help and
// --version work without a display):
//   korvan [--data DIR]      exitCode -1, dataFolder DIR (empty when not given)
//   korvan --help|--version  printed to stdout, exitCode 0
//   a usage error            printed to stderr with the usage, exitCode 2
// The toolkit's own options (-platform NAME, -style NAME ...) are accepted and left to it.
struct WindowCommandLine {
    int exitCode = -1;
    QString dataFolder;

    static WindowCommandLine parse(int argc, char **argv);
};

} // namespace korvan
