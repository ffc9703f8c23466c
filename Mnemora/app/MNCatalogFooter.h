#pragma once

#include "core/MnemoraLanguage.h"

#include <QWidget>

class QLabel;

// The footer line under a catalogue page: the drive symbol, "Local Mnemora
// catalogue" on the left and the page's own note on the right.
class MNCatalogFooter : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { conversations, cleanup };

    MNCatalogFooter(Kind kind, MnemoraLanguage language, QWidget *parent = nullptr);

    void setLanguage(MnemoraLanguage language);
    QString leftText() const;
    QString rightText() const;

private:
    void refresh();

    Kind m_kind;
    MnemoraLanguage m_language;
    QLabel *m_left;
    QLabel *m_right;
};
