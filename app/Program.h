// The program from its command line to its end: what main runs.
#pragma once

#include <QString>

namespace zandrel {

// Why the program cannot run with the libraries it was started with, or empty when it can.
// main passes http::TlsBackendProblem, which asks libcurl for the TLS library it uses.
using LibraryCheck = QString (*)();

// Answers --help, --version and a mistaken command line on the terminal only. Otherwise asks
// `libraryCheck`: a refusal is said on standard error at once and then, since a program started
// from the Finder, the Dock or a desktop entry has no terminal anyone reads, in an error
// dialog; the status is then 1 and no window opens. Otherwise creates the application, with
// its German menus on macOS, and the window, and runs until the window closes. Returns the exit
// status. `argc` and `argv` are the application's for its whole run, as Qt asks.
int RunProgram(int& argc, char* argv[], LibraryCheck libraryCheck);

}  // namespace zandrel
