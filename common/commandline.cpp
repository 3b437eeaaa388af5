// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdlib>

#include <cstring>
#include <initializer_list>

// Scans the raw arguments before any application object exists and, on a match, lets the parser
// answer inside a short-lived QCoreApplication.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) return false; // file names follow
        // Only whole arguments match, so a combined form such as "-hv" is not seen here.
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version", "-?"})
            if (std::strcmp(a, option) == 0) return true;
    }
    return false;
}

void answerHelpOrVersion(int& argc, char** argv, QCommandLineParser& parser) {
    if (!asksForHelpOrVersion(argc, argv)) return;
    QCoreApplication core(argc, argv);
    parser.process(core); // prints and ends the program
    std::exit(0);
}
