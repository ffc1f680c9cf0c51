// zelvo-modbus-viewer as a program: its options and the demo screenshot.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The viewer built beside this test program.
QString ViewerPath()
{
    const auto Tests = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return QString::fromStdString((Tests.parent_path() / "src" / "app" / "zelvo-modbus-viewer").string());
}

struct TRun {
    int ExitCode = -1;
    QString Errors;
};

TRun RunViewer(const QStringList& Arguments)
{
    QProcess Viewer;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Viewer.setProcessEnvironment(Environment);
    Viewer.start(ViewerPath(), Arguments);
    if (!Viewer.waitForFinished(30000)) {
        Viewer.kill();
        Viewer.waitForFinished();
        return {};
    }
    return {Viewer.exitStatus() == QProcess::NormalExit ? Viewer.exitCode() : -1,
            QString::fromLocal8Bit(Viewer.readAllStandardError())};
}

class ViewerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(ViewerPath().toStdString()))
            GTEST_SKIP() << "the viewer is not built beside the tests";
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
    EXPECT_GE(Image.width(), 600);
    // A screenshot run leaves the settings alone.
    EXPECT_FALSE(QFile::exists(Settings));
}

TEST_F(ViewerProgram, UsageErrors)
{
    for (const QStringList& Arguments :
         {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("extra")},
          QStringList{QStringLiteral("--port")}, QStringList{QStringLiteral("--poll"), QStringLiteral("99")},
          QStringList{QStringLiteral("--poll"), QStringLiteral("3600001")},
          QStringList{QStringLiteral("--poll"), QStringLiteral("fast")}}) {
        const TRun Run = RunViewer(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << Arguments.join(' ').toStdString();
        EXPECT_TRUE(Run.Errors.contains(QStringLiteral("zelvo-modbus-viewer:"))) << Run.Errors.toStdString();
    }
}

}  // namespace
