#include "shell/command_line.h"

#include "platform/machine_info.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

namespace qbk {

namespace {

const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// Qt's own options, written with one dash (also with two): those with a
// value, then those without. The QApplication reads and removes them; a
// session manager restores the client with -session.
const char *const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "qwindowicon",
                                       "qwindowtitle",
                                       "session",
                                       "display",
                                       "geometry",
                                       "name",
                                       "title",
                                       "visual",
                                       "style",
                                       "stylesheet"};
const char *const kQtFlagOptions[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Desktop client of an office signalling service for practices."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), kHelp}, QStringLiteral("Show these options and exit.")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), kVersion}, QStringLiteral("Show the version and exit.")));
    for (const char *name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    CommandLine result;
    if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("quillbrook")} : arguments)) {
        result.action = Action::UsageError;
        result.error = parser.errorText();
    } else if (parser.isSet(kHelp)) {
        result.action = Action::ShowHelp;
    } else if (parser.isSet(kVersion)) {
        result.action = Action::ShowVersion;
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = Action::UsageError;
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    }
    return result;
}

QString CommandLine::usage()
{
    QCommandLineParser parser;
    addOptions(parser);
    QString text = parser.helpText();
    // The program's name as typed is no use in the usage line.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: quillbrook [options]") + text.mid(lineEnd);
}

QString CommandLine::versionText() { return QStringLiteral("Quillbrook ") + appVersion(); }

int CommandLine::answer() const
{
    switch (action) {
    case Action::ShowHelp: std::fputs(qPrintable(usage()), stdout); return 0;
    case Action::ShowVersion: std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout); return 0;
    case Action::UsageError:
        std::fputs(qPrintable(QStringLiteral("quillbrook: %1\n\n").arg(error) + usage()), stderr);
        return 2;
    case Action::Run: break;
    }
    return 0;
}

} // namespace qbk
