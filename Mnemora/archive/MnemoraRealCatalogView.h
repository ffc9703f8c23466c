#pragma once

#include "platform/MNServiceConnection.h"
#include "ui/MnemoraLanguage.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The catalogue of the user's own archive, hosted by the Conversations page
// (read-only, with import and guide actions) and the Cleanup page (cleanup
// enabled, no actions). This build takes the screen's inputs and offers the two
// actions; the list itself is not part of it yet.
class MnemoraRealCatalogView : public QWidget
{
    Q_OBJECT
public:
    // onImport and onOpenGuide may be empty: the action is then not offered.
    MnemoraRealCatalogView(MnemoraLanguage language,
                           const MNOptionalServiceConnection &attachmentConnection,
                           bool cleanupEnabled, int reloadToken, std::function<void()> onImport,
                           std::function<void()> onOpenGuide, QWidget *parent = nullptr);

    MnemoraLanguage language() const { return m_language; }
    void setLanguage(MnemoraLanguage language);
    const MNOptionalServiceConnection &attachmentConnection() const { return m_connection; }
    void setAttachmentConnection(const MNOptionalServiceConnection &connection);
    bool cleanupEnabled() const { return m_cleanupEnabled; }
    int reloadToken() const { return m_reloadToken; }
    // A new token makes the catalogue read the archive again.
    void setReloadToken(int token);

private:
    void refreshTexts();

    MnemoraLanguage m_language;
    MNOptionalServiceConnection m_connection;
    bool m_cleanupEnabled;
    int m_reloadToken;
    std::function<void()> m_onImport;
    std::function<void()> m_onOpenGuide;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_guideButton = nullptr;
};
