#pragma once

#include <QByteArray>
#include <QString>

// The fonts every process that draws our QML may use, set before its application object exists.
//
// Qt 6.4.2's FreeType engine overflows its glyph buffer on the render thread when the OpenGL
// scene graph draws a glyph of a colour bitmap font (Noto Color Emoji, CBDT) through an
// alpha-only glyph cache, as styled texts (Text.Outline, Raised, Sunken) do: fontconfig marks
// such a font unantialiased, so Qt sizes the buffer for a 1-bit glyph (20 bytes a row for the
// 136-pixel strike) and then copies FreeType's 8-bit rows (136 bytes) into it. Any emoji in a
// styled text, ours or an operator's, reaches it. So fontconfig is pointed at a file of ours that
// includes the system's configuration and rejects colour bitmap fonts; icons and emoji come from
// outline fonts (Symbola, and Unifont for newer emoji; scripts/setup installs both) drawn in the
// text's colour instead.
namespace FontSetup {

// Marks a configuration file written by install(); a child process that inherits one keeps it.
inline constexpr char kMarker[] = "marquelan-font-guard";

// The configuration file's text: includes `systemConfig` (what fontconfig would read without
// us) and rejects colour bitmap fonts.
QByteArray configuration(const QString &systemConfig);

// The file fontconfig reads without us: FONTCONFIG_FILE when set, otherwise fonts.conf from
// fontconfig's own search path.
QString systemConfiguration();

// Where install() writes by default: the user's private runtime folder, or the temp folder.
QString defaultFolder();

// Writes the configuration into `folder` (created when missing) and points FONTCONFIG_FILE at
// it; keeps a FONTCONFIG_FILE that already carries the marker. False when nothing could be
// written: FONTCONFIG_FILE is then left as it was.
bool install(const QString &folder);
bool install();

} // namespace FontSetup
