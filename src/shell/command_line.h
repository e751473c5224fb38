#pragma once

// The `quillbrook` command line, read before anything of the client starts:
// --help and --version print and end the process, a wrong option prints the
// usage; Qt's own options (-platform, -session, -style, ...) are let through
// to the QApplication, which takes them out of the arguments. The client
// takes no arguments of its own.

#include <QString>
#include <QStringList>

namespace qbk {

struct CommandLine {
    enum class Action {
        Run, // start the client
        ShowHelp, // print the usage on standard output; exit 0
        ShowVersion, // print the version on standard output; exit 0
        UsageError, // print `error` and the usage on standard error; exit 2
    };

    Action action = Action::Run;
    QString error;

    // `arguments` as argv holds them, the program's name first.
    static CommandLine parse(const QStringList &arguments);
    // The options, as --help prints them.
    static QString usage();
    // "Quillbrook <version>", the version from the build settings
    // (appVersion()); needs the application object.
    static QString versionText();

    // Prints what the action asks for and answers the exit status; not for
    // Action::Run.
    int answer() const;
};

} // namespace qbk
