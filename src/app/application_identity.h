#pragma once
// The viewer's name, version and desktop identity as Qt reports them to the
// desktop (window icon, the entry a window belongs to on Wayland, Help ->
// About).

namespace zelvo {

// The application ID, also the base name of the desktop entry, the AppStream
// metainfo file and the icon installed into the hicolor theme.
inline constexpr const char* ViewerApplicationId = "de.zelvo.ModbusViewer";

// Before QApplication exists: name, display name, version, desktop file.
void SetViewerIdentity();
// Once QApplication exists: the window icon from the installed icon theme.
void SetViewerWindowIcon();

}  // namespace zelvo
