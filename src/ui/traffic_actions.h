#pragma once
// TTrafficActions: what the traffic feature adds to the main window: the
// traffic panel as a dock (hidden until View → Traffic shows it) and
// Connection → Listen only, which opens the selected port in monitor mode.
// Its entries go into the menus of the window's actions.
// Whoever creates it owns it and must destroy it before the session.

#include "common/listener_list.h"
#include "session/listen_only_mode.h"

#include <QObject>

class QAction;
class QMainWindow;

namespace zelvo {

class TIniFile;
class TTrafficPanel;
class TPollService;
class TViewerActions;
class TZelvoSession;

class TTrafficActions : public QObject {
    Q_OBJECT
public:
    TTrafficActions(QMainWindow& Window, TViewerActions& Actions, TPollService& Service);
    ~TTrafficActions() override;

    // The panel's line cap, section "Traffic", key "LineCap".
    void ReadIni(const TIniFile& Ini);
    void WriteIni(TIniFile& Ini) const;

    TTrafficPanel* Panel() const { return FPanel; }
    QAction* TrafficAction() const { return FTraffic; }
    QAction* ListenOnlyAction() const { return FListenOnly; }
    TListenOnlyMode& ListenOnly() { return FListenOnlyMode; }

private:
    void SetListenOnly(bool On);
    // The menu's check mark: whether the mode listens.
    void ShowListenOnly();

    TZelvoSession& FSession;
    TListenOnlyMode FListenOnlyMode;
    TTrafficPanel* FPanel = nullptr;
    QAction* FTraffic = nullptr;
    QAction* FListenOnly = nullptr;
    TListenerHandle FClosed;
};

}  // namespace zelvo
