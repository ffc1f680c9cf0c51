#pragma once
// TTcpLinkPage: the "TCP/IP" page of the connection settings dialog, shown
// when the grid's protocol is Modbus TCP/IP: how frames travel over the
// stream (MBAP, or RTU or ASCII as a transparent device server passes them),
// the pause a slow device server needs between requests, how long connecting
// may take, and keep-alive.

#include "modbus/tcp_link.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace zelvo {

class TRadioGroup;

class TTcpLinkPage : public QWidget {
public:
    explicit TTcpLinkPage(QWidget* Parent = nullptr);

    void Load(const rezidiz::TTcpLinkSettings& Settings);
    // Everything but the endpoint, which the grid's Port row holds.
    void Store(rezidiz::TTcpLinkSettings& Settings) const;

    TRadioGroup* FramingRadioGroup;
    QSpinBox* RequestPauseEdit;
    QSpinBox* ConnectTimeoutEdit;
    QCheckBox* KeepAliveCheckBox;

private:
    void FramingChanged();
};

}  // namespace zelvo
