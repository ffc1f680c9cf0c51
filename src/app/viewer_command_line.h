#pragma once
// The viewer's command line. It is read first without a window system, so
// that --help, --version and mistakes in the options need no display, and
// read again once QApplication has taken its own options (-platform, -style,
// ...) out of the arguments.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace zelvo {

class TViewerCommandLine {
public:
    TViewerCommandLine();

    // Before QApplication: prints the help, the version or an error and
    // returns the exit code when the program is done; nothing when it goes on.
    std::optional<int> HandleBeforeWindowSystem(int argc, char** argv);
    // After QApplication, with the arguments it left: the same.
    std::optional<int> HandleAfterWindowSystem(const QStringList& Arguments);

    bool IsSet(const QCommandLineOption& Option) const { return FParser.isSet(Option); }
    QString Value(const QCommandLineOption& Option) const { return FParser.value(Option); }

    const QCommandLineOption Port;
    const QCommandLineOption Demo;
    const QCommandLineOption Settings;
    const QCommandLineOption Poll;
    const QCommandLineOption Screenshot;

    // --poll's interval in milliseconds, checked by the reading; nothing
    // when it is not given.
    std::optional<int> PollMs() const;

private:
    // DeferErrors: leave wrong arguments to the reading after QApplication.
    std::optional<int> Handle(const QStringList& Arguments, bool DeferErrors);
    // Parses Arguments; the error text when they are wrong.
    std::optional<QString> Read(const QStringList& Arguments);
    QString HelpText() const;

    QCommandLineParser FParser;
    QCommandLineOption FHelp;
    QCommandLineOption FVersion;
};

}  // namespace zelvo
