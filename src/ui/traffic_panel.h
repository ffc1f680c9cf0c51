#pragma once
// TTrafficPanel: the traffic panel, a dock showing the traffic ring as a
// table, one row per frame. Its tool bar pauses the list (capture goes on;
// resuming catches up), clears it, filters errors, shows the raw wire bytes,
// copies the selected rows, saves the shown rows as text or CSV, and sets the
// line cap. Rows arrive in batches from a timer on the main thread.

#include "traffic/traffic_ring.h"

#include <QDockWidget>

#include <cstddef>

class QAction;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QTimer;

namespace zelvo {

class TTrafficModel;

class TTrafficPanel : public QDockWidget {
    Q_OBJECT
public:
    // How often new records are taken from the ring.
    static constexpr int RefreshMilliseconds = 100;

    // Ring must outlive the panel; its capacity becomes the line cap.
    explicit TTrafficPanel(TTrafficRing& Ring, QWidget* Parent = nullptr);

    // The line cap: rows kept in the list and records in the ring.
    size_t LineCap() const;
    void SetLineCap(size_t Value);

    // Takes what the ring got since the last time, as the timer does, and
    // shows the newest row unless the user scrolled up.
    void CatchUp();
    bool Following() const { return FFollow; }

    // The shown rows (after the errors filter), in order, as the files hold them.
    void SaveText(const QString& FileName) const;
    void SaveCsv(const QString& FileName) const;
    // The selected shown rows, one line each, as text for the clipboard.
    QString SelectedText() const;

    TTrafficModel* Model() const { return FModel; }
    QTableView* View() const { return FView; }
    QAction* PauseAction() const { return FPause; }
    QAction* ClearAction() const { return FClear; }
    QAction* ErrorsOnlyAction() const { return FErrorsOnly; }
    QAction* RawBytesAction() const { return FRawBytes; }
    QAction* CopyAction() const { return FCopy; }
    QAction* SaveAction() const { return FSave; }

private:
    void Save();
    void CopySelected() const;
    void SetErrorsOnly(bool Value);
    std::vector<const TTrafficRecord*> ShownRecords(bool SelectedOnly) const;

    TTrafficRing& FRing;
    TTrafficModel* FModel = nullptr;
    QSortFilterProxyModel* FFilter = nullptr;
    QTableView* FView = nullptr;
    QSpinBox* FLineCap = nullptr;
    QTimer* FTimer = nullptr;
    QAction* FPause = nullptr;
    QAction* FClear = nullptr;
    QAction* FErrorsOnly = nullptr;
    QAction* FRawBytes = nullptr;
    QAction* FCopy = nullptr;
    QAction* FSave = nullptr;
    bool FFollow = true;  // the list keeps showing the newest row
};

}  // namespace zelvo
