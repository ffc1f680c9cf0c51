/*
 * Shows the settings dialog for a device's connection, then opens that connection whatever the
 * dialog's outcome.
 */
#include "ui/zelvo_modbus_settings.h"

#include "device/zelvo_modbus.h"
#include "ui/edit_connection_settings.h"

namespace zelvo {

void SettingsOpen(TZelvoModbus& Device)
{
    EditConnectionSettings(*Device.oZelvoModbusConnection, QString::fromLatin1(ConnectionSettingsCaption));
    Device.oZelvoModbusConnection->Open();
}

}  // namespace zelvo
