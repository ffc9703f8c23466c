/*
 * Installs the application-wide style, fonts and appearance from settings, then keeps the
 * appearance in step with later setting changes.
 */
#include "ui/MNThemeInstaller.h"

#include "platform/MNSettings.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNTheme.h"

#include <QApplication>

void MNThemeInstaller::install(QApplication &application, MNSettings &settings)
{
    QApplication::setStyle(new MNInnerButtonStyle);
    QApplication::setFont(MNFonts::system());
    QApplication::setFont(MNInnerButtonStyle::labelFont(), "QPushButton");
    MNTheme::setApplicationAppearance(MNTheme::appearanceForSetting(settings.appearance()));
    // Installing again replaces the earlier follower instead of adding a second one.
    static QMetaObject::Connection follower;
    QObject::disconnect(follower);
    // The lambda ignores other keys and rereads the stored setting; the connection ends when
    // settings or application is destroyed.
    follower = QObject::connect(&settings, &MNSettings::changed, &application,
                                [&settings](MNSettings::Key key) {
                                    if (key == MNSettings::Key::Appearance)
                                        MNTheme::setApplicationAppearance(
                                            MNTheme::appearanceForSetting(settings.appearance()));
                                });
}
