#pragma once
// TStoreDialog: File -> History store...: whether the viewer keeps its
// readings and journal in a store file, and which file (empty for the
// default file in the user's data folder, which the dialog names), with
// what the store is doing now.

#include "store/store_setting.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo {

class TStoreDialog : public QDialog {
    Q_OBJECT
public:
    // DefaultPath is the default file's path (empty when none is known);
    // State says what the store does now ("Storing in ...").
    TStoreDialog(const TStoreSetting& Setting, const QString& DefaultPath, const QString& State,
                 QWidget* Parent = nullptr);

    TStoreSetting Setting() const;

    // Browse...: a file dialog unless a test sets another; empty when the
    // user cancelled.
    std::function<QString(const QString& Current)> AskFile;

    QCheckBox* Enabled = nullptr;
    QLineEdit* File = nullptr;
    QPushButton* Browse = nullptr;
    QLabel* DefaultText = nullptr;
    QLabel* StateText = nullptr;

private:
    void UpdateControls();
};

}  // namespace zelvo
