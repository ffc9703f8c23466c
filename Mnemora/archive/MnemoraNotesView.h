#pragma once

#include <QWidget>

class QLabel;

// The notes page (Claude memory notes). This build shows the page's place and
// takes its inputs; reading and listing the notes is not part of it yet.
class MnemoraNotesView : public QWidget
{
    Q_OBJECT
public:
    MnemoraNotesView(bool isPL, int reloadToken, QWidget *parent = nullptr);

    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    int reloadToken() const { return m_reloadToken; }
    // A new token makes the page read its notes again.
    void setReloadToken(int token);

private:
    void refreshTexts();

    bool m_isPL;
    int m_reloadToken;
    QLabel *m_title;
};
