#pragma once
// The whole exchange of the connection settings dialog: show a connection's
// settings, and on OK store them back, closing and reopening the connection
// around the settings that may change only while it is closed.

#include <QString>

#include <functional>

class QWidget;

namespace rezidiz {
class TModbusConnection;
struct TTcpLinkSettings;
}

namespace zelvo {

class TModbusConnectionEditForm;

// True when the user closed the dialog with OK and the values were stored;
// false when the dialog was cancelled (the connection is untouched then).
// An error of a setter or of reopening reaches the caller: values stored
// before it stay stored, and a connection closed for the change is opened
// again. With Tcp, a "TCP/IP" page comes first and OK stores its values
// there; they apply at the next start of the link. Prepare, when given, acts
// on the loaded dialog before it is shown; Parent is the window the dialog
// belongs to.
bool EditConnectionSettings(rezidiz::TModbusConnection& Connection, const QString& Caption,
                            rezidiz::TTcpLinkSettings* Tcp = nullptr,
                            const std::function<void(TModbusConnectionEditForm&)>& Prepare = {},
                            QWidget* Parent = nullptr);

}  // namespace zelvo
