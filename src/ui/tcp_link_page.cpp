/*
 * Builds the TCP link settings page: a framing choice, the request pause and connect timeout in
 * milliseconds, and keep-alive. Load copies settings into the controls and Store reads them back.
 * The pause box is enabled only for non-MBAP framing, and is refreshed both on load and on each
 * framing click.
 */
#include "ui/tcp_link_page.h"

#include "ui/radio_group.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelvo {

TTcpLinkPage::TTcpLinkPage(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TcpLinkTabSheet"));
    // The item order must follow the TTcpFraming values, because Load and Store pass the index and
    // the enum value straight across.
    FramingRadioGroup = new TRadioGroup(QStringLiteral("&Framing:"),
                                        {"Modbus TCP (MBAP header)", "RTU over TCP", "ASCII over TCP"}, 1, this);
    FramingRadioGroup->setObjectName(QStringLiteral("FramingRadioGroup"));
    RequestPauseEdit = new QSpinBox(this);
    RequestPauseEdit->setObjectName(QStringLiteral("RequestPauseEdit"));
    // QSpinBox clamps any loaded value into this range, so a stored pause of 90000 ms shows and
    // stores back as 60000.
    RequestPauseEdit->setRange(0, 60000);
    RequestPauseEdit->setSuffix(QStringLiteral(" ms"));
    ConnectTimeoutEdit = new QSpinBox(this);
    ConnectTimeoutEdit->setObjectName(QStringLiteral("ConnectTimeoutEdit"));
    // A timeout below 100 ms cannot be entered or loaded; loading 50 shows 100.
    ConnectTimeoutEdit->setRange(100, 60000);
    ConnectTimeoutEdit->setSingleStep(500);
    ConnectTimeoutEdit->setSuffix(QStringLiteral(" ms"));
    KeepAliveCheckBox = new QCheckBox(QStringLiteral("TCP &keep-alive (finds a gateway that vanished)"), this);
    KeepAliveCheckBox->setObjectName(QStringLiteral("KeepAliveCheckBox"));

    auto* numbers = new QFormLayout;
    numbers->addRow(QStringLiteral("&Pause between requests (RTU/ASCII over TCP):"), RequestPauseEdit);
    numbers->addRow(QStringLiteral("&Connect timeout:"), ConnectTimeoutEdit);
    auto* column = new QVBoxLayout(this);
    column->addWidget(FramingRadioGroup);
    column->addLayout(numbers);
    column->addWidget(KeepAliveCheckBox);
    column->addStretch(1);

    // Each click refreshes whether the pause box is enabled.
    FramingRadioGroup->OnClick = [this](TRadioGroup*) { FramingChanged(); };
}

void TTcpLinkPage::Load(const rezidiz::TTcpLinkSettings& Settings)
{
    FramingRadioGroup->SetItemIndex(Settings.Framing);
    // The duration's count in milliseconds, narrowed to int for the spin box.
    RequestPauseEdit->setValue(static_cast<int>(Settings.RequestPause.count()));
    ConnectTimeoutEdit->setValue(static_cast<int>(Settings.ConnectTimeout.count()));
    KeepAliveCheckBox->setChecked(Settings.KeepAlive);
    // Called explicitly so the pause box matches the loaded framing whether or not SetItemIndex
    // triggers OnClick.
    FramingChanged();
}

void TTcpLinkPage::Store(rezidiz::TTcpLinkSettings& Settings) const
{
    const int framing = FramingRadioGroup->ItemIndex();
    // An index below 0 or past tfASCII is stored as MBAP framing.
    Settings.Framing = framing >= 0 && framing <= rezidiz::tfASCII ? static_cast<rezidiz::TTcpFraming>(framing)
                                                                   : rezidiz::tfMBAP;
    // Reads the spin box values back as milliseconds, within the ranges set in the constructor.
    Settings.RequestPause = std::chrono::milliseconds(RequestPauseEdit->value());
    Settings.ConnectTimeout = std::chrono::milliseconds(ConnectTimeoutEdit->value());
    Settings.KeepAlive = KeepAliveCheckBox->isChecked();
}

void TTcpLinkPage::FramingChanged()
{
    // MBAP frames need no pause: their header delimits them.
    RequestPauseEdit->setEnabled(FramingRadioGroup->ItemIndex() != rezidiz::tfMBAP);
}

}  // namespace zelvo
