#include "ui/traffic_actions.h"

#include "common/ini_file.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "ui/handled_call.h"
#include "ui/traffic_panel.h"
#include "ui/viewer_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMetaObject>
#include <QSignalBlocker>

#include <algorithm>

namespace zelvo {

TTrafficActions::TTrafficActions(QMainWindow& Window, TViewerActions& Actions, TPollService& Service)
    : FSession(Service.Session()), FListenOnlyMode(Service)
{
    FPanel = new TTrafficPanel(FSession.Traffic(), &Window);
    Window.addDockWidget(Qt::BottomDockWidgetArea, FPanel);
    FPanel->hide();
    FTraffic = FPanel->toggleViewAction();
    FTraffic->setText(QStringLiteral("&Traffic"));
    FTraffic->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    Actions.ViewMenu->addAction(FTraffic);

    // Beside the link's own commands, above the closing group (Quit).
    QMenu* Connection = Actions.ConnectionMenu;
    FListenOnly = new QAction(QStringLiteral("&Listen only"), Connection);
    QAction* Before = nullptr;
    for (QAction* Action : Connection->actions())
        if (Action->isSeparator())
            Before = Action;
    Connection->insertAction(Before, FListenOnly);
    FListenOnly->setCheckable(true);
    FListenOnly->setToolTip(QStringLiteral("Open the selected port without sending anything: watch another master "
                                           "poll the device"));
    connect(FListenOnly, &QAction::toggled, this, [this](bool On) { SetListenOnly(On); });
    // The link may end by itself (a lost port), or be closed otherwise; it
    // is also closed on the way into listening. The mode hears of it too, in
    // whichever order: the menu shows the outcome once both have.
    FClosed = FSession.AfterClose.Add(
        [this] { QMetaObject::invokeMethod(this, [this] { ShowListenOnly(); }, Qt::QueuedConnection); });
}

void TTrafficActions::ShowListenOnly()
{
    const QSignalBlocker Quiet(FListenOnly);
    FListenOnly->setChecked(FListenOnlyMode.Active());
}

TTrafficActions::~TTrafficActions()
{
    FClosed.Reset();
    FListenOnlyMode.Stop();
}

void TTrafficActions::ReadIni(const TIniFile& Ini)
{
    const int32_t Cap = Ini.ReadInteger("Traffic", "LineCap", static_cast<int32_t>(TTrafficRing::DefaultCapacity));
    FPanel->SetLineCap(static_cast<size_t>(std::max(Cap, 1)));
}

void TTrafficActions::WriteIni(TIniFile& Ini) const
{
    Ini.WriteInteger("Traffic", "LineCap", static_cast<int32_t>(FPanel->LineCap()));
}

void TTrafficActions::SetListenOnly(bool On)
{
    if (On == FListenOnlyMode.Active())
        return;
    CallHandled([this, On] {
        if (On)
            FListenOnlyMode.Start();
        else
            FListenOnlyMode.Stop();
    });
    ShowListenOnly();
    // Whoever listens wants to see what is heard.
    if (FListenOnlyMode.Active())
        FPanel->show();
}

}  // namespace zelvo
