#pragma once

// --help and --version must work without a display: a QApplication cannot be
// made there, so a program asks this first and, when it is true, lets its
// option parser answer inside a QCoreApplication instead.
bool asksForHelpOrVersion(int argc, char** argv);
