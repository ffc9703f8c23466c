#pragma once

#include "connections/MNTunnelInfo.h"

#include <QLatin1StringView>
#include <QString>
#include <QWidget>

#include <optional>

class MNConnectionsModel;
class MNTintedSymbol;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The six-step first-connection guide of the ChatGPT tunnel. Only step 4 does
// work: it hands the tunnel id, the API key and the chosen client file to the
// connections script on its standard input ("tunnel_prepare"). The key lives
// only in its masked field and is emptied as soon as the request is built.
// The fields live as long as the guide, which the tunnel section keeps while
// the page is shown.
class MNTunnelGuide : public QWidget
{
    Q_OBJECT
public:
    MNTunnelGuide(MNConnectionsModel &model, bool isPL, QWidget *parent = nullptr);

    void setIsPL(bool isPL);

    const std::optional<QString> &selectedTunnelClient() const { return m_selectedClient; }
    // Shows the open panel; a cancelled panel changes nothing.
    void selectTunnelClientExecutable();
    // Step 4's button.
    void connectTunnel();
    void copyTestPrompt();

    // Step 4's button may be pressed: idle, a stable install location, both
    // fields typed (white space counts), and a client installed or chosen.
    static bool canConnect(bool isBusy, bool appLocationOK, const QString &tunnelId,
                           const QString &apiKey, const std::optional<MNTunnelInfo> &tunnel,
                           bool clientChosen);
    static QString testPrompt(bool isPL);

    // A flat button that opens an outside page in the browser.
    static QPushButton *linkButton(QWidget *parent, const QString &objectName, QLatin1StringView url);

private:
    void buildTexts();
    void refresh();
    QLabel *title(const QString &objectName);
    QLabel *stepText(const QString &objectName);

    MNConnectionsModel &m_model;
    bool m_isPL;
    std::optional<QString> m_selectedClient;

    QVBoxLayout *m_layout;
    QLabel *m_intro;
    QLabel *m_step1Title;
    QLabel *m_step1Text;
    QPushButton *m_step1Link;
    QLabel *m_step2Title;
    QLabel *m_step2Text;
    QPushButton *m_step2Link;
    QLabel *m_step3Title;
    QWidget *m_step3Installed;
    QLabel *m_step3InstalledText;
    QWidget *m_step3Choose;
    QLabel *m_step3Text;
    QPushButton *m_step3Link;
    QPushButton *m_chooseButton;
    QLabel *m_chosenFile;
    QLabel *m_step4Title;
    QWidget *m_step4Existing;
    QLabel *m_existingText;
    QLabel *m_savedHint;
    QWidget *m_step4Form;
    QLabel *m_pasteNote;
    QLineEdit *m_tunnelId;
    QLineEdit *m_apiKey;
    QPushButton *m_connect;
    QLabel *m_step5Title;
    QLabel *m_step5Text;
    QPushButton *m_step5Link;
    QLabel *m_missingTunnelHint;
    QLabel *m_step6Title;
    QLabel *m_step6Text;
    QPushButton *m_copy;
    QLabel *m_privacy;
};
