#include "ui/save_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace zelvo {

QString FilterSuffix(const QString& Filter)
{
    // One pattern of the form *.ext between the brackets.
    static const QRegularExpression Single(QStringLiteral("\\(\\s*\\*\\.([A-Za-z0-9_]+)\\s*\\)\\s*$"));
    const QRegularExpressionMatch Match = Single.match(Filter);
    return Match.hasMatch() ? Match.captured(1) : QString();
}

QString WithFilterSuffix(const QString& Path, const QString& Filter)
{
    const QString Suffix = FilterSuffix(Filter);
    if (Path.isEmpty() || Suffix.isEmpty() || !QFileInfo(Path).suffix().isEmpty())
        return Path;
    return Path + QLatin1Char('.') + Suffix;
}

QString DatedFileName(const QString& Stem, const QDateTime& When, bool WithTime)
{
    // No colons: the name stays usable on every file system and share.
    return Stem + QLatin1Char('-') +
           When.toString(WithTime ? QStringLiteral("yyyy-MM-dd-HHmmss") : QStringLiteral("yyyy-MM-dd"));
}

TSaveFileChoice AskSaveFile(QWidget* Parent, const TSaveFileQuestion& Question)
{
    QFileDialog Dialog(Parent, Question.Caption);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, !Question.ConfirmOverwrite);
    Dialog.setNameFilters(Question.Filters);
    // The dialog adds the chosen filter's suffix to a name typed without
    // one, before it asks whether to replace an existing file.
    const auto UseSuffixOf = [&Dialog](const QString& Filter) { Dialog.setDefaultSuffix(FilterSuffix(Filter)); };
    if (!Question.Filters.isEmpty()) {
        Dialog.selectNameFilter(Question.Filters.front());
        UseSuffixOf(Question.Filters.front());
    }
    QObject::connect(&Dialog, &QFileDialog::filterSelected, &Dialog, UseSuffixOf);
    // Offered without a suffix, so that it takes the one of whichever
    // filter the user chooses.
    if (!Question.Stem.isEmpty())
        Dialog.selectFile(DatedFileName(Question.Stem, QDateTime::currentDateTime(), Question.DatedWithTime));
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
    const QString Filter = Dialog.selectedNameFilter();
    // A desktop's own dialog may not add it.
    return {WithFilterSuffix(Dialog.selectedFiles().front(), Filter), Filter};
}

}  // namespace zelvo
