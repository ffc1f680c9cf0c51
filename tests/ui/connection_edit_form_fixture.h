#pragma once
// Fixture of the settings dialog tests (the test program runs a Qt
// application on the offscreen platform): a connection, a recorder in place
// of the error box, and a way to act on the modal dialog while
// EditConnectionSettings waits for it.

#include "modbus/connection.h"
#include "support/delivery_fixtures.h"
#include "ui/edit_connection_settings.h"
#include "ui/modbus_connection_edit_form.h"
#include "ui/radio_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

// Readable texts in the messages of failed expectations.
inline void PrintTo(const QString& Text, std::ostream* Stream) { *Stream << '"' << Text.toStdString() << '"'; }

namespace zelvo::test {

inline std::string NotAnIntegerMessage(const std::string& Text)
{
    return "'" + Text + "' ist kein gültiger Integerwert";
}

inline std::string RangeMessage(const std::string& Min, const std::string& Max)
{
    return "Wert muss zwischen " + Min + " und " + Max + " liegen";
}

class ConnectionEditFormTest : public ::testing::Test {
protected:
    using TScript = std::function<void(TModbusConnectionEditForm& Form)>;

    // Runs EditConnectionSettings on Connection (or Target); Script acts on the dialog
    // once it is shown and usually ends it. A dialog the script leaves open
    // is cancelled (and LeftOpen set), so a test never hangs on it.
    bool RunDialog(const TScript& Script) { return RunDialog(Connection, Script); }
    bool RunDialog(rezidiz::TModbusConnection& Target, const TScript& Script)
    {
        LeftOpen = false;
        QTimer::singleShot(0, [this, Script] {
            auto* form = dynamic_cast<TModbusConnectionEditForm*>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "the settings dialog is not the active modal window";
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* dialog = dynamic_cast<QDialog*>(window))
                        dialog->reject();
                return;
            }
            Script(*form);
            if (form->isVisible()) {
                LeftOpen = true;
                form->reject();
            }
        });
        return EditConnectionSettings(Target, QStringLiteral("Test Settings"));
    }

    // Switches page as a click on the tab would.
    static void ShowPage(TModbusConnectionEditForm& Form, QWidget* Page)
    {
        Form.PageControl1->setCurrentWidget(Page);
    }

    rezidiz::testing::TRecordedExceptions Errors;
    rezidiz::TModbusConnection Connection;
    bool LeftOpen = false;
};

}  // namespace zelvo::test
