// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// --help and --version must work without a display: a QApplication cannot be
// made there, so a program asks this first and, when it is true, lets its
// option parser answer inside a QCoreApplication instead.
bool asksForHelpOrVersion(int argc, char** argv);

class QCommandLineParser;

// When the command line asks for help or the version, the parser prints it
// inside a QCoreApplication and the program ends (0); otherwise nothing
// happens. Call before the QApplication is made.
void answerHelpOrVersion(int& argc, char** argv, QCommandLineParser& parser);
