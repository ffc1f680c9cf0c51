/*
 * Builds the store dialog's form from a TStoreSetting, and Setting reads the form back with the
 * file text trimmed. The file box and Browse are enabled only while the check box is ticked:
 * UpdateControls sets them on each toggle and once at the end of construction. Browse goes through
 * the replaceable AskFile, starting from the typed file, or from the default path shown as the
 * placeholder when nothing is typed.
 */
#include "ui/store_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

TStoreDialog::TStoreDialog(const TStoreSetting& Setting, const QString& DefaultPath, const QString& State,
                           QWidget* Parent)
    : QDialog(Parent)
{
    setWindowTitle(tr("History store"));
    // AskFile is a public member, so this lambda is only the default; a test may swap it before
    // Browse is clicked.
    AskFile = [this](const QString& Current) {
        // An existing store is continued, not replaced: no overwrite question.
        return QFileDialog::getSaveFileName(this, tr("Store file"), Current,
                                            tr("Store files (*.db *.sqlite);;All files (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    auto* Layout = new QVBoxLayout(this);
    Enabled = new QCheckBox(tr("&Keep every reading and a journal of events in a store file"), this);
    Enabled->setChecked(Setting.Enabled);
    Layout->addWidget(Enabled);

    auto* Form = new QFormLayout;
    auto* FileRow = new QHBoxLayout;
    File = new QLineEdit(QString::fromStdString(Setting.File), this);
    File->setMinimumWidth(360);
    // The placeholder shows what an empty box means: the default path, or a hint when no default
    // is known.
    File->setPlaceholderText(DefaultPath.isEmpty() ? tr("(no data folder known: name a file)") : DefaultPath);
    FileRow->addWidget(File, 1);
    Browse = new QPushButton(tr("&Browse..."), this);
    FileRow->addWidget(Browse);
    auto* FileLabel = new QLabel(tr("&File:"), this);
    FileLabel->setBuddy(File);
    Form->addRow(FileLabel, FileRow);
    DefaultText = new QLabel(DefaultPath.isEmpty() ? tr("Empty: no default file, as no data folder is known")
                                                   : tr("Empty: the default file %1").arg(DefaultPath),
                             this);
    DefaultText->setWordWrap(true);
    // The paths can be selected and copied but not edited.
    DefaultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Form->addRow(QString(), DefaultText);
    StateText = new QLabel(State, this);
    StateText->setWordWrap(true);
    StateText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Form->addRow(tr("Now:"), StateText);
    Layout->addLayout(Form);

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Browse, &QPushButton::clicked, this, [this] {
        const QString Chosen = AskFile(File->text().isEmpty() ? File->placeholderText() : File->text());
        // A cancelled file dialog returns an empty string, which leaves the typed text as it was.
        if (!Chosen.isEmpty())
            File->setText(Chosen);
    });
    connect(Enabled, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    // Called once here because toggled fires only on changes, so without this the controls would
    // not match the initial check state.
    UpdateControls();
}

TStoreSetting TStoreDialog::Setting() const
{
    return {Enabled->isChecked(), File->text().trimmed().toStdString()};
}

void TStoreDialog::UpdateControls()
{
    File->setEnabled(Enabled->isChecked());
    Browse->setEnabled(Enabled->isChecked());
}

}  // namespace zelvo
