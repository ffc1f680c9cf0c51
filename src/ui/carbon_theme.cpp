/*
 * Builds the dark palette and the style sheet and applies them on top of the Fusion style.
 * ApplyCarbonTheme sets the style first, then the palette, then the sheet, and changes nothing
 * when Fusion cannot be created.
 */
#include "ui/carbon_theme.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace zelvo {

QPalette CarbonPalette()
{
    const QColor Window(0x2B, 0x2B, 0x2B);
    const QColor Base(0x1E, 0x1E, 0x1E);
    const QColor Text(0xEA, 0xEA, 0xEA);
    const QColor Muted(0x7A, 0x7A, 0x7A);

    QPalette P;
    P.setColor(QPalette::Window, Window);
    P.setColor(QPalette::WindowText, Text);
    P.setColor(QPalette::Base, Base);
    P.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    P.setColor(QPalette::ToolTipBase, QColor(0x2D, 0x2D, 0x30));
    P.setColor(QPalette::ToolTipText, Text);
    P.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
    P.setColor(QPalette::Text, Text);
    P.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    P.setColor(QPalette::ButtonText, Text);
    P.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
    P.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    P.setColor(QPalette::Midlight, QColor(0x3F, 0x3F, 0x3F));
    P.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    P.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    P.setColor(QPalette::Shadow, QColor(0x0F, 0x0F, 0x0F));
    P.setColor(QPalette::Highlight, QColor(0x26, 0x5A, 0x72));
    P.setColor(QPalette::HighlightedText, Qt::white);
    P.setColor(QPalette::Link, QColor(0x4F, 0xA3, 0xD1));
    // All three disabled text roles (window, view and button) share the muted grey, so greyed-out
    // controls look alike on every surface.
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        P.setColor(QPalette::Disabled, Role, Muted);
    // Disabled selections get a dim grey instead of the blue highlight.
    P.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x33, 0x33, 0x33));
    return P;
}

QString CarbonStyleSheet()
{
    // Only tool tips, header sections and the status bar get sheet rules; every other widget is
    // drawn by Fusion from the palette alone.
    return QStringLiteral(
        "QToolTip { color: #EAEAEA; background-color: #2D2D30; border: 1px solid #3F3F46; }\n"
        "QHeaderView::section { background-color: #333333; color: #D0D0D0; padding: 2px 6px;"
        " border: 0; border-right: 1px solid #262626; border-bottom: 1px solid #262626; }\n"
        "QHeaderView::section:hover { color: white; }\n"
        "QStatusBar { background-color: #252526; color: #D0D0D0; border-top: 1px solid #333333; }\n");
}

bool ApplyCarbonTheme(QApplication& App)
{
    QStyle* Fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // Returns before App is touched, so a failed lookup leaves the default look in place.
    if (!Fusion)
        return false;
    App.setStyle(Fusion);  // the application takes it
    App.setPalette(CarbonPalette());
    App.setStyleSheet(CarbonStyleSheet());
    return true;
}

}  // namespace zelvo
