/*
 * Shows errors in a modal critical box. TErrorBox keeps the handler it replaced in FPrevious and
 * puts it back when destroyed, so instances must be destroyed in reverse order of creation.
 */
#include "ui/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace zelvo {

void ShowErrorBox(const QString& Message)
{
    QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), Message);
}

TErrorBox::TErrorBox()
    : FPrevious(rezidiz::SetExceptionHandler([](std::exception_ptr E) {
          ShowErrorBox(QString::fromStdString(rezidiz::ExceptionMessage(E)));
      }))
{
}

TErrorBox::~TErrorBox()
{
    rezidiz::SetExceptionHandler(std::move(FPrevious));
}

}  // namespace zelvo
