// zelvo-modbus-viewer as a program: its options and the demo screenshot.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>

namespace {

// The viewer built beside this test program.
QString ViewerPath()
{
    // The test binary is found through /proc/self/exe, so the working directory does not matter.
    // The viewer is looked for under src/app, one level above the test binary's folder: a test in
    // build/tests gives build/src/app/zelvo-modbus-viewer.
    const auto Tests = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return QString::fromStdString((Tests.parent_path() / "src" / "app" / "zelvo-modbus-viewer").string());
}

// ExitCode stays -1 when the viewer timed out or did not exit normally, so those runs never match
// an expected exit code of 0 or 2.
struct TRun {
    int ExitCode = -1;
    QString Errors;
};

TRun RunViewer(const QStringList& Arguments)
{
    QProcess Viewer;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the viewer create and draw its window without a display.
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Viewer.setProcessEnvironment(Environment);
    Viewer.start(ViewerPath(), Arguments);
    // A viewer still running after 30 seconds is killed and reaped, and the default TRun, with -1
    // and no error text, is returned.
    if (!Viewer.waitForFinished(30000)) {
        Viewer.kill();
        Viewer.waitForFinished();
        return {};
    }
    // A crash gives -1 instead of a real exit code. Standard error is read only after the exit, so
    // it holds everything the viewer wrote there.
    return {Viewer.exitStatus() == QProcess::NormalExit ? Viewer.exitCode() : -1,
            QString::fromLocal8Bit(Viewer.readAllStandardError())};
}

class ViewerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing binary skips each test instead of failing it.
        if (!std::filesystem::exists(ViewerPath().toStdString()))
            GTEST_SKIP() << "the viewer is not built beside the tests";
        // Each test gets its own temporary folder, which QTemporaryDir removes when the fixture is
        // destroyed.
        ASSERT_TRUE(Folder.isValid());
    }
    QTemporaryDir Folder;
};

TEST_F(ViewerProgram, DemoScreenshotShowsARead)
{
    const QString Picture = Folder.filePath(QStringLiteral("viewer.png"));
    const QString Settings = Folder.filePath(QStringLiteral("viewer.dat"));
    const TRun Run = RunViewer({QStringLiteral("--demo"), QStringLiteral("--settings"), Settings,
                                QStringLiteral("--screenshot"), Picture});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors.toStdString();
    const QImage Image(Picture);
    ASSERT_FALSE(Image.isNull());
    // The width bound checks that a real window was drawn, not just that some image was written.
    EXPECT_GE(Image.width(), 600);
    // A screenshot run leaves the settings alone.
    EXPECT_FALSE(QFile::exists(Settings));
}

// True once the process catches Signal, read from its status in /proc.
bool Catches(qint64 Pid, int Signal)
{
    QFile Status(QStringLiteral("/proc/%1/status").arg(Pid));
    // A process whose status cannot be opened, because it has not started or is already gone,
    // counts as not catching.
    if (!Status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask of caught signals, with bit n-1 for signal n. For SIGTERM (15)
    // the mask is shifted right by 14, so a mask of 0x4000 gives true.
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith("SigCgt:"))
            return (Line.mid(7).trimmed().toULongLong(nullptr, 16) >> (Signal - 1)) & 1;
    return false;
}

// SIGTERM closes the window as a user would: the settings are saved on the
// way out, and the exit code tells that a signal ended the viewer.
TEST_F(ViewerProgram, SigtermClosesTheWindow)
{
    const QString Settings = Folder.filePath(QStringLiteral("viewer.dat"));
    QProcess Viewer;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Viewer.setProcessEnvironment(Environment);
    Viewer.start(ViewerPath(), {QStringLiteral("--demo"), QStringLiteral("--settings"), Settings});
    ASSERT_TRUE(Viewer.waitForStarted(10000));
    QElapsedTimer Waited;
    Waited.start();
    // The test waits up to 10 s for the viewer to install its SIGTERM handler. Sending the signal
    // earlier would hit the default action and end the process as a crash. After the timeout the
    // loop falls through, and the checks below report the failure.
    while (!Catches(Viewer.processId(), SIGTERM) && Waited.elapsed() < 10000)
        QThread::msleep(20);
    Viewer.terminate();
    ASSERT_TRUE(Viewer.waitForFinished(10000));
    EXPECT_EQ(Viewer.exitStatus(), QProcess::NormalExit);
    // 128 + SIGTERM is 143. A normal exit with that code shows the viewer handled the signal and
    // then left by itself.
    EXPECT_EQ(Viewer.exitCode(), 128 + SIGTERM) << Viewer.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(Settings)) << "the window was not closed its own way";
}

// The viewer started on a port that will not open, polling at once: it
// shows the error in a modal box, which waits for the user.
TEST_F(ViewerProgram, SigtermEndsTheViewerAlsoWhileAnErrorBoxWaits)
{
    const QString NoPort = Folder.filePath(QStringLiteral("not-a-port"));
    // The empty file is created so the path exists. The temporary QFile closes it at the end of
    // the statement.
    QFile(NoPort).open(QIODevice::WriteOnly);
    const QString Settings = Folder.filePath(QStringLiteral("viewer.dat"));
    QProcess Viewer;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Viewer.setProcessEnvironment(Environment);
    Viewer.start(ViewerPath(), {QStringLiteral("--port"), NoPort, QStringLiteral("--poll"), QStringLiteral("1000"),
                                QStringLiteral("--settings"), Settings});
    ASSERT_TRUE(Viewer.waitForStarted(10000));
    QElapsedTimer Waited;
    Waited.start();
    while (!Catches(Viewer.processId(), SIGTERM) && Waited.elapsed() < 10000)
        QThread::msleep(20);
    // Here a handler that never appears fails the test at once, instead of being left to the exit
    // checks.
    ASSERT_TRUE(Catches(Viewer.processId(), SIGTERM)) << "SIGTERM is not caught while the box is open";
    QThread::msleep(300);  // the box is up by now
    Viewer.terminate();
    // The shorter wait requires the signal to be handled while the modal box runs its own event
    // loop.
    ASSERT_TRUE(Viewer.waitForFinished(5000)) << "still running: the box holds it";
    EXPECT_EQ(Viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Viewer.exitCode(), 128 + SIGTERM) << Viewer.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(Settings)) << "the window was not closed its own way";
}

TEST_F(ViewerProgram, UsageErrors)
{
    // Cases: an unknown option, a stray word, --port with no value, the intervals 99 and 3600001,
    // and a non-numeric interval.
    for (const QStringList& Arguments :
         {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("extra")},
          QStringList{QStringLiteral("--port")}, QStringList{QStringLiteral("--poll"), QStringLiteral("99")},
          QStringList{QStringLiteral("--poll"), QStringLiteral("3600001")},
          QStringList{QStringLiteral("--poll"), QStringLiteral("fast")}}) {
        const TRun Run = RunViewer(Arguments);
        // Each case must exit with 2 and print a message on standard error prefixed with the
        // program name.
        EXPECT_EQ(Run.ExitCode, 2) << Arguments.join(' ').toStdString();
        EXPECT_TRUE(Run.Errors.contains(QStringLiteral("zelvo-modbus-viewer:"))) << Run.Errors.toStdString();
    }
}

}  // namespace
