// The Qt side of the program shell: deliveries from workers on the GUI
// thread, the error box, the theme and the state pictures.

#include "device/image_indices.h"
#include "modbus/delivery_channel.h"
#include "modbus/errors.h"
#include "ui/carbon_theme.h"
#include "ui/error_box.h"
#include "ui/state_image_list.h"
#include "ui_fixtures.h"

#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zelvo::uitest {
namespace {

// Each Post runs on the GUI thread in posting order. A handler that throws goes to the error
// handler without stopping later posts. Synchronize has run by the time it returns, so Answer is
// 42 when it is copied into the last post.
TEST(QtDelivery, WorkerPostsRunOnTheGuiThreadInOrder)
{
    TRecordedExceptions Errors;
    rezidiz::TDeliveryChannel Channel;
    std::vector<int> Ran;
    std::atomic<bool> OnGuiThread{true};
    QThread* Gui = QThread::currentThread();
    std::thread Worker = Channel.StartWorker([&] {
        for (int I = 0; I < 3; ++I)
            Channel.Post([&, I] {
                OnGuiThread = OnGuiThread && QThread::currentThread() == Gui;
                Ran.push_back(I);
            });
        Channel.Post([] { throw std::runtime_error("handler failed"); });
        int Answer = 0;
        Channel.Synchronize([&] { Answer = 42; });
        Channel.Post([&, Answer] { Ran.push_back(Answer); });
    });
    // Waits for all four posts to run before joining the worker.
    EXPECT_TRUE(WaitFor([&] { return Ran.size() == 4; }));
    Channel.JoinServing(Worker);
    EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2, 42}));
    EXPECT_TRUE(OnGuiThread);
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"handler failed"});
}

TEST(ErrorBox, ShowsTheMessageAndReturnsWhenClosed)
{
    const TErrorBox Box;
    QString Shown;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // A zero-delay timer fires inside the message box's modal loop. It reads the box's text and
    // icon and accepts the box so that the call below returns.
    QTimer::singleShot(0, [&] {
        auto* Dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        Shown = Dialog->text();
        Icon = Dialog->icon();
        Dialog->accept();
    });
    try {
        rezidiz::RaiseError(rezidiz::msg::NoActiveConnection);
    } catch (...) {
        // HandleException shows the box and returns only after it is closed.
        rezidiz::HandleException(std::current_exception());
    }
    EXPECT_EQ(Shown, "There is no active connection");
    EXPECT_EQ(Icon, QMessageBox::Critical);
}

TEST(CarbonTheme, DarkFusion)
{
    // The theme changes the whole application's palette and style sheet, so both are saved here
    // and set back at the end.
    const QPalette Before = QApplication::palette();
    const QString StyleSheet = qApp->styleSheet();
    ASSERT_TRUE(ApplyCarbonTheme(*qApp));
    EXPECT_TRUE(qApp->styleSheet().contains("QHeaderView"));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 64);
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 192);
    qApp->setStyleSheet(StyleSheet);
    QApplication::setPalette(Before);
}

TEST(StateImages, FourPicturesCrispAtAnyPixelRatio)
{
    const TStateImageList Images;
    // There are exactly four pictures; indices outside 0–3 give a null icon.
    ASSERT_EQ(Images.Count(), 4);
    EXPECT_EQ(Images.Name(ImageItemDisable), "item_disable");
    EXPECT_EQ(Images.Name(ImageStop), "stop");
    EXPECT_TRUE(Images.Icon(4).isNull());
    EXPECT_TRUE(Images.Icon(-1).isNull());

    // At a pixel ratio of 2, a 16×16 request gives a 32×32 pixmap.
    const QPixmap Double = Images.Icon(ImageOkButton).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(Double.size(), QSize(32, 32));
    // The disc's colour above the centre of each picture, clear of the tick
    // and the cross: grey, amber, green, red.
    const auto Colour = [&](int32_t Index) {
        return Images.Icon(Index).pixmap(QSize(64, 64), 1.0).toImage().pixelColor(32, 12);
    };
    EXPECT_LT(Colour(ImageItemDisable).saturation(), 30);
    EXPECT_GT(Colour(ImageItemDisable).lightness(), 150);
    EXPECT_NEAR(Colour(ImageItemEnable).hue(), 42, 15);
    EXPECT_NEAR(Colour(ImageOkButton).hue(), 130, 20);
    // Red lies near hue 0, so it may fall just above 0 or just below 360.
    EXPECT_TRUE(Colour(ImageStop).hue() < 10 || Colour(ImageStop).hue() > 350);
}

}  // namespace
}  // namespace zelvo::uitest
