/*
 * Reads the viewer's options with QCommandLineParser, once on the raw argv and again on the
 * arguments QApplication leaves. Handle parses through Read, which also rejects positional
 * arguments and a bad --poll value, then answers --help or --version; a returned code ends the
 * program. The first reading holds back its errors when a single-dash Qt option may be present,
 * since only the second reading, after QApplication has removed such options, can judge the rest.
 */
#include "app/viewer_command_line.h"

#include "ui/viewer_actions.h"

#include <QCoreApplication>

#include <cstdio>

namespace zelvo {
namespace {

void PrintError(const QString& Message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(Message));
}

// Qt's own options (-platform, -style, -reverse, ...) are single-dash words
// that only QApplication knows; where one may stand, an unknown option is
// left for the second reading.
bool MayHoldQtOption(const QStringList& Arguments)
{
    // Starts at 1 to skip the program name.
    for (qsizetype I = 1; I < Arguments.size(); ++I) {
        const QString& Argument = Arguments[I];
        // After "--" every argument is positional, so no Qt option can follow it.
        if (Argument == QLatin1String("--"))
            return false;
        // Example: "-platform" counts (longer than two characters, second one not a dash), while
        // "-h" and "--port" do not.
        if (Argument.size() > 2 && Argument[0] == QLatin1Char('-') && Argument[1] != QLatin1Char('-'))
            return true;
    }
    return false;
}

}  // namespace

TViewerCommandLine::TViewerCommandLine()
    : Port(QStringLiteral("port"), QStringLiteral("Adds the serial port PATH to the list and selects it."),
           QStringLiteral("PATH")),
      Demo(QStringLiteral("demo"),
           QStringLiteral("Starts a simulated gas monitor on a new pseudo-terminal and selects it.")),
      Settings(QStringLiteral("settings"), QStringLiteral("Uses FILE as the settings file."), QStringLiteral("FILE")),
      Poll(QStringLiteral("poll"),
           QStringLiteral("Starts the link and polls the device every MS milliseconds (%1 to %2) at launch.")
               .arg(MinPollIntervalMs)
               .arg(MaxPollIntervalMs),
           QStringLiteral("MS")),
      Screenshot(QStringLiteral("screenshot"),
                 QStringLiteral("Saves the window as a PNG picture to FILE once it has been painted (when polling: "
                                "after three polls), then exits."),
                 QStringLiteral("FILE")),
      FHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help and exits.")),
      FVersion({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays the version and exits."))
{
    FParser.setApplicationDescription(QStringLiteral("Viewer for Zelvo gas monitors on a serial Modbus line."));
    // The order given here is the order of the options in the help text.
    FParser.addOptions({FHelp, FVersion, Port, Demo, Poll, Settings, Screenshot});
}

std::optional<int> TViewerCommandLine::HandleBeforeWindowSystem(int argc, char** argv)
{
    QStringList Arguments;
    for (int I = 0; I < argc; ++I)
        Arguments << QString::fromLocal8Bit(argv[I]);
    return Handle(Arguments, MayHoldQtOption(Arguments));
}

std::optional<int> TViewerCommandLine::HandleAfterWindowSystem(const QStringList& Arguments)
{
    return Handle(Arguments, false);
}

std::optional<int> TViewerCommandLine::Handle(const QStringList& Arguments, bool DeferErrors)
{
    if (const std::optional<QString> Error = Read(Arguments)) {
        // The error is dropped for now; the program goes on to QApplication, and
        // HandleAfterWindowSystem reports it if it is still there.
        if (DeferErrors)
            return std::nullopt;
        PrintError(*Error);
        // Exit code 2 marks a usage error.
        return 2;
    }
    // Help and version are answered only after a parse without errors, so a wrong option next to
    // --help is reported as an error instead.
    if (FParser.isSet(FHelp)) {
        std::fputs(qPrintable(HelpText()), stdout);
        return 0;
    }
    if (FParser.isSet(FVersion)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

std::optional<QString> TViewerCommandLine::Read(const QStringList& Arguments)
{
    if (!FParser.parse(Arguments))
        return FParser.errorText();
    // The viewer takes no positional arguments; only the first unexpected one is named.
    if (!FParser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: %1").arg(FParser.positionalArguments().first());
    // PollMs gives nothing both when --poll is absent and when its value is bad, so isSet tells
    // the two cases apart.
    if (FParser.isSet(Poll) && !PollMs())
        return QStringLiteral("--poll: MS must be a number from %1 to %2, not \"%3\"")
            .arg(MinPollIntervalMs)
            .arg(MaxPollIntervalMs)
            .arg(FParser.value(Poll));
    return std::nullopt;
}

std::optional<int> TViewerCommandLine::PollMs() const
{
    if (!FParser.isSet(Poll))
        return std::nullopt;
    bool Number = false;
    // toInt leaves Number false for text that is not a whole number or does not fit an int.
    const int Value = FParser.value(Poll).toInt(&Number);
    if (!Number || Value < MinPollIntervalMs || Value > MaxPollIntervalMs)
        return std::nullopt;
    return Value;
}

QString TViewerCommandLine::HelpText() const
{
    // Qt's text names the program as it was called (a path in the build
    // tree, say); the help and the manual page name it as installed.
    QString Text = FParser.helpText();
    // Everything from the first newline on is kept; the line before it is rebuilt with the
    // application name.
    const qsizetype LineEnd = Text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options]").arg(QCoreApplication::applicationName()) + Text.mid(LineEnd);
}

}  // namespace zelvo
